// Test helper: AES-GCM sealing, the counterpart of aes::Decrypt, so tests can make sealed data
// with any key, nonce and plain text.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace pavlet::testing {

// nonce + ciphertext + 16-byte tag; empty when the library refuses (a key of the wrong size).
inline std::string Seal(std::string_view plain, std::string_view key,
                        std::string_view nonce = "0123456789ab") {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_gcm()
                             : key.size() == 24 ? EVP_aes_192_gcm()
                             : key.size() == 32 ? EVP_aes_256_gcm()
                                                : nullptr;
  if (cipher == nullptr || nonce.size() != 12) return {};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* nonce_bytes = reinterpret_cast<const unsigned char*>(nonce.data());
  std::string out(nonce);
  std::string body(plain.size() + 16, '\0');
  auto* body_bytes = reinterpret_cast<unsigned char*>(body.data());
  int written = 0, tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key_bytes, nonce_bytes) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body_bytes, &written,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body_bytes + written, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, body_bytes + written + tail) != 1) {
    return {};
  }
  return out + body;
}

}  // namespace pavlet::testing
