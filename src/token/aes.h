// AES-GCM opening of sealed data: a 12-byte nonce, then the ciphertext, then a 16-byte tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet::aes {

inline constexpr std::size_t kNonceSize = 12;

// Opens `sealed` with `key` (16, 24 or 32 bytes select AES-128, AES-192 or AES-256) and no
// additional authenticated data. Errors: "crypto/aes: invalid key size N" for another key
// length, "ErrCiphertextTooShort" when `sealed` is shorter than the nonce, and
// "cipher: message authentication failed" when the data does not authenticate (too short to
// hold a tag included).
Result<std::string> Decrypt(std::string_view sealed, std::string_view key);

}  // namespace pavlet::aes
