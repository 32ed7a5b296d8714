// Content-type sniffing of response bodies, for responses that do not name their own type.
#pragma once

#include <string>
#include <string_view>

namespace pavlet::protocol {

// The bytes that sniffing looks at; the rest of the data plays no part.
inline constexpr std::size_t kSniffLength = 512;

// The MIME type of `data` by the WHATWG sniffing rules: HTML and XML documents, PDF and
// PostScript, byte-order marks, images, audio and video, fonts and archives by their signatures,
// "text/plain; charset=utf-8" for anything free of binary control bytes (JSON included), and
// "application/octet-stream" otherwise. Never fails.
std::string DetectContentType(std::string_view data);

}  // namespace pavlet::protocol
