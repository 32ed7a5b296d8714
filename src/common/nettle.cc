/*
 * Fills one process-wide table of Nettle function pointers from the shared library and hands out
 * its address. The macro pairs each exported name with the table member it fills.
 */
#include "common/nettle.h"

#include "common/system_library.h"

namespace pavlet {

// Nettle's header names each function with a macro for its exported name.
#define PAVLET_NETTLE(function) Bind(PAVLET_LIBRARY_NAME(function), bound.function)

Result<const Nettle*> LoadNettle() {
  // Both statics are set up once, even with several threads calling. `bound` comes first because
  // initializing `err` fills it, and the returned pointer stays valid between calls.
  static Nettle bound;
  static const Error err = BindSystemLibrary(
      "libnettle.so.8", {PAVLET_NETTLE(base64_decode_init), PAVLET_NETTLE(base64_decode_update),
                         PAVLET_NETTLE(base64_decode_final), PAVLET_NETTLE(gcm_aes128_set_key),
                         PAVLET_NETTLE(gcm_aes128_set_iv), PAVLET_NETTLE(gcm_aes128_decrypt),
                         PAVLET_NETTLE(gcm_aes128_digest), PAVLET_NETTLE(gcm_aes192_set_key),
                         PAVLET_NETTLE(gcm_aes192_set_iv), PAVLET_NETTLE(gcm_aes192_decrypt),
                         PAVLET_NETTLE(gcm_aes192_digest), PAVLET_NETTLE(gcm_aes256_set_key),
                         PAVLET_NETTLE(gcm_aes256_set_iv), PAVLET_NETTLE(gcm_aes256_decrypt),
                         PAVLET_NETTLE(gcm_aes256_digest), PAVLET_NETTLE(memeql_sec)});
  if (err) return err;
  return &bound;
}

#undef PAVLET_NETTLE

}  // namespace pavlet
