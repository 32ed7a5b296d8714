// Nettle's functions the plug-in uses (Base64 decoding, AES-GCM, the constant-time compare),
// bound on first use: only a request that decodes Base64 or a registration token loads the
// library (see common/system_library.h).
#pragma once

#include <nettle/base64.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>

#include "common/error.h"

namespace pavlet {

// Each member has the name (and, through the header's macros, the exported name) of the
// function it points to.
struct Nettle {
  decltype(&::base64_decode_init) base64_decode_init = nullptr;
  decltype(&::base64_decode_update) base64_decode_update = nullptr;
  decltype(&::base64_decode_final) base64_decode_final = nullptr;
  decltype(&::gcm_aes128_set_key) gcm_aes128_set_key = nullptr;
  decltype(&::gcm_aes128_set_iv) gcm_aes128_set_iv = nullptr;
  decltype(&::gcm_aes128_decrypt) gcm_aes128_decrypt = nullptr;
  decltype(&::gcm_aes128_digest) gcm_aes128_digest = nullptr;
  decltype(&::gcm_aes192_set_key) gcm_aes192_set_key = nullptr;
  decltype(&::gcm_aes192_set_iv) gcm_aes192_set_iv = nullptr;
  decltype(&::gcm_aes192_decrypt) gcm_aes192_decrypt = nullptr;
  decltype(&::gcm_aes192_digest) gcm_aes192_digest = nullptr;
  decltype(&::gcm_aes256_set_key) gcm_aes256_set_key = nullptr;
  decltype(&::gcm_aes256_set_iv) gcm_aes256_set_iv = nullptr;
  decltype(&::gcm_aes256_decrypt) gcm_aes256_decrypt = nullptr;
  decltype(&::gcm_aes256_digest) gcm_aes256_digest = nullptr;
  decltype(&::memeql_sec) memeql_sec = nullptr;
};

// The bound functions, loading the library on the first call; the same error on every call
// when it cannot be loaded.
Result<const Nettle*> LoadNettle();

}  // namespace pavlet
