#include "common/nettle.h"

#include "common/system_library.h"

namespace pavlet {
namespace {

// Nettle's header names each function with a macro for its exported name.
#define PAVLET_NETTLE(function) Bind(PAVLET_LIBRARY_NAME(function), bound.function)

struct Bound {
  Nettle nettle;
  Error err;
};

Bound BindNettle() {
  Bound result;
  Nettle& bound = result.nettle;
  result.err = BindSystemLibrary(
      "libnettle.so.8", {PAVLET_NETTLE(base64_decode_init), PAVLET_NETTLE(base64_decode_update),
                         PAVLET_NETTLE(base64_decode_final), PAVLET_NETTLE(gcm_aes128_set_key),
                         PAVLET_NETTLE(gcm_aes128_set_iv), PAVLET_NETTLE(gcm_aes128_decrypt),
                         PAVLET_NETTLE(gcm_aes128_digest), PAVLET_NETTLE(gcm_aes192_set_key),
                         PAVLET_NETTLE(gcm_aes192_set_iv), PAVLET_NETTLE(gcm_aes192_decrypt),
                         PAVLET_NETTLE(gcm_aes192_digest), PAVLET_NETTLE(gcm_aes256_set_key),
                         PAVLET_NETTLE(gcm_aes256_set_iv), PAVLET_NETTLE(gcm_aes256_decrypt),
                         PAVLET_NETTLE(gcm_aes256_digest), PAVLET_NETTLE(memeql_sec)});
  return result;
}

#undef PAVLET_NETTLE

}  // namespace

Result<const Nettle*> LoadNettle() {
  static const Bound bound = BindNettle();
  if (bound.err) return bound.err;
  return &bound.nettle;
}

}  // namespace pavlet
