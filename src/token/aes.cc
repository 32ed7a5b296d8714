/*
 * Opens AES-GCM data in two layers. Decrypt checks the sizes, cuts the input into nonce, body and
 * tag, and picks the functions that fit the key; Open then runs them in one sequence, written once
 * for the three context types. The functions come from the table LoadNettle returns, and a failure
 * to load it is passed on as the error.
 */
#include "token/aes.h"

#include <string.h>

#include "common/format.h"
#include "common/nettle.h"
#include "common/secret.h"

namespace pavlet::aes {
namespace {

constexpr std::size_t kTagSize = GCM_DIGEST_SIZE;

// Shared by Open and Decrypt, so that data with no room for a tag reads the same as data with a
// wrong one.
Error AuthenticationFailed() { return Error::New("cipher: message authentication failed"); }

const std::uint8_t* Bytes(std::string_view data) {
  return reinterpret_cast<const std::uint8_t*>(data.data());
}

// The GCM functions of one AES key size.
template <typename Context>
struct Gcm {
  // Open calls these in field order; digest comes last because the tag covers all of the
  // ciphertext.
  void (*set_key)(Context*, const std::uint8_t*);
  void (*set_iv)(Context*, std::size_t, const std::uint8_t*);
  void (*decrypt)(Context*, std::size_t, std::uint8_t*, const std::uint8_t*);
  void (*digest)(Context*, std::size_t, std::uint8_t*);
};

// Decrypts, then compares the tag in constant time; the plain text is wiped unless it
// authenticates, and so is the key schedule.
template <typename Context>
Result<std::string> Open(const Gcm<Context>& gcm, const Nettle& lib, std::string_view key,
                         std::string_view nonce, std::string_view ciphertext,
                         std::string_view tag) {
  Context context;
  gcm.set_key(&context, Bytes(key));
  gcm.set_iv(&context, nonce.size(), Bytes(nonce));
  // GCM adds no padding: the plain text is exactly as long as the ciphertext.
  std::string plain(ciphertext.size(), '\0');
  gcm.decrypt(&context, ciphertext.size(), reinterpret_cast<std::uint8_t*>(plain.data()),
              Bytes(ciphertext));
  std::uint8_t computed[kTagSize];
  gcm.digest(&context, sizeof computed, computed);
  // A plain memset could be optimised away here, as the context is not read again. Done before the
  // comparison, it covers both outcomes.
  explicit_bzero(&context, sizeof context);
  if (!lib.memeql_sec(computed, Bytes(tag), kTagSize)) {
    WipeSecret(plain);
    return AuthenticationFailed();
  }
  return plain;
}

}  // namespace

Result<std::string> Decrypt(std::string_view sealed, std::string_view key) {
  if (key.size() != AES128_KEY_SIZE && key.size() != AES192_KEY_SIZE &&
      key.size() != AES256_KEY_SIZE) {
    return Errorf("crypto/aes: invalid key size %d", key.size());
  }
  if (sealed.size() < kNonceSize) return Error::New("ErrCiphertextTooShort");
  // Also keeps the body length below from wrapping around: 28 bytes leave an empty body, 27 would
  // give a huge size.
  if (sealed.size() < kNonceSize + kTagSize) return AuthenticationFailed();
  std::string_view nonce = sealed.substr(0, kNonceSize);
  std::string_view body = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  std::string_view tag = sealed.substr(sealed.size() - kTagSize);
  auto nettle = LoadNettle();
  if (!nettle.ok()) return nettle.err();
  const Nettle& lib = *nettle.value();
  switch (key.size()) {
    case AES128_KEY_SIZE:
      return Open(Gcm<gcm_aes128_ctx>{lib.gcm_aes128_set_key, lib.gcm_aes128_set_iv,
                                      lib.gcm_aes128_decrypt, lib.gcm_aes128_digest},
                  lib, key, nonce, body, tag);
    case AES192_KEY_SIZE:
      return Open(Gcm<gcm_aes192_ctx>{lib.gcm_aes192_set_key, lib.gcm_aes192_set_iv,
                                      lib.gcm_aes192_decrypt, lib.gcm_aes192_digest},
                  lib, key, nonce, body, tag);
    // Only 32 bytes can get here, since the check at the top turned other sizes away.
    default:
      return Open(Gcm<gcm_aes256_ctx>{lib.gcm_aes256_set_key, lib.gcm_aes256_set_iv,
                                      lib.gcm_aes256_decrypt, lib.gcm_aes256_digest},
                  lib, key, nonce, body, tag);
  }
}

}  // namespace pavlet::aes
