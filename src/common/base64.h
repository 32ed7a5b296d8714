// Standard Base64 (RFC 4648 alphabet, with padding), decoded strictly.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace pavlet {

// Decodes `text`. Line breaks (CR and LF) anywhere are skipped; anything else outside the
// alphabet, a length that is not a multiple of four, or padding other than one or two "=" at
// the end fails with "illegal base64 data at input byte N" (N counts from 0 in `text`).
Result<std::string> DecodeStdBase64(std::string_view text);

}  // namespace pavlet
