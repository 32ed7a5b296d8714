#include "token/aes.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "common/format.h"

namespace pavlet::aes {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* CipherForKey(std::size_t key_size) {
  switch (key_size) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    case 32:
      return EVP_aes_256_gcm();
    default:
      return nullptr;
  }
}

Error AuthenticationFailed() { return Error::New("cipher: message authentication failed"); }

const unsigned char* Bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// Runs the GCM open with the library; any refusal along the way counts as a failed
// authentication, since the inputs have already been checked for shape.
Result<std::string> Open(const EVP_CIPHER* cipher, std::string_view key, std::string_view nonce,
                         std::string_view ciphertext, std::string_view tag) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return {{}, Error::New("cipher: out of memory")};
  if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1) {
    return {{}, AuthenticationFailed()};
  }
  std::string plain(ciphertext.size(), '\0');
  int written = 0;
  if (!ciphertext.empty() &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                        Bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1) {
    return {{}, AuthenticationFailed()};
  }
  // The library takes the expected tag through a non-const pointer but does not change it.
  std::string expected_tag(tag);
  int tail = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          expected_tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                          &tail) != 1) {
    return {{}, AuthenticationFailed()};
  }
  plain.resize(static_cast<std::size_t>(written + tail));
  return {std::move(plain), Error()};
}

}  // namespace

Result<std::string> Decrypt(std::string_view sealed, std::string_view key) {
  const EVP_CIPHER* cipher = CipherForKey(key.size());
  if (cipher == nullptr) return {{}, Errorf("crypto/aes: invalid key size %d", key.size())};
  if (sealed.size() < kNonceSize) return {{}, Error::New("ErrCiphertextTooShort")};
  // Too short to hold a tag, or too long for the library's int lengths: it cannot authenticate.
  if (sealed.size() < kNonceSize + kTagSize || sealed.size() > INT_MAX) {
    return {{}, AuthenticationFailed()};
  }
  std::string_view nonce = sealed.substr(0, kNonceSize);
  std::string_view body = sealed.substr(kNonceSize);
  return Open(cipher, key, nonce, body.substr(0, body.size() - kTagSize),
              body.substr(body.size() - kTagSize));
}

}  // namespace pavlet::aes
