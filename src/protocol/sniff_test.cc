/*
 * Runs DetectContentType over a table of short inputs and compares the full type string, charset
 * included. Most rows hold just enough bytes to reach one signature; the others sit right beside a
 * rule's edge, where a missing byte or a leading space makes the search fall through to the text
 * check or the binary default.
 */
#include "protocol/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace pavlet::protocol {
namespace {

using namespace std::string_literals;

// In the first MP4 row the size 0x18 (24) equals the data's length, so the brand at offset 8 is
// read. The second declares 24 but holds 20 bytes, and its zero bytes then rule out text as well.
// In the last row the control byte is at index 512, the first one not looked at.
TEST(SniffTest, DetectContentType) {
  struct Case {
    // Rows with zero bytes use the "s" suffix or a counted constructor; a plain literal would end
    // at the first zero.
    std::string data;
    std::string type;
  } cases[] = {
      {"<!DOCTYPE html><html></html>", "text/html; charset=utf-8"},
      {"\n\t <HtMl>x", "text/html; charset=utf-8"},
      {"<a href=x>", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<abbr>", "text/plain; charset=utf-8"},  // "<A" must be followed by " " or ">"
      {"<html", "text/plain; charset=utf-8"},   // nothing after the tag name
      {"  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {" %PDF-1.7", "text/plain; charset=utf-8"},  // binary signatures sit at the first byte
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFFxx", "text/plain; charset=utf-16be"},
      {"\xFF\xFExx", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\xFE\xFF", "text/plain; charset=utf-8"},  // a mark alone is too short
      {"\x00\x00\x01\x00rest"s, "image/x-icon"},
      {"BMxxxx", "image/bmp"},
      {"GIF89a", "image/gif"},
      {"RIFF\x01\x02\x03\x04WEBPVP8 "s, "image/webp"},
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"FORM\x00\x00\x00\x00"
       "AIFF"s,
       "audio/aiff"},
      {"ID3\x04", "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00"s, "audio/midi"},
      {"RIFF\x00\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"RIFF\x00\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp41isom"s,
       "video/mp4"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00mp41"s,
       "application/octet-stream"},  // short box
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {std::string(34, '\0') + "LP", "application/vnd.ms-fontobject"},
      {"\x00\x01\x00\x00"s, "font/ttf"},
      {"OTTO", "font/otf"},
      {"wOF2", "font/woff2"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"\x00"
       "asm\x01"s,
       "application/wasm"},
      {"{\"status\":\"success\"}", "text/plain; charset=utf-8"},
      {"caf\xC3\xA9\r\n\f\x1B", "text/plain; charset=utf-8"},  // ESC and form feed are text
      {"text\x01", "application/octet-stream"},
      {std::string(512, 'a') + '\x01', "text/plain; charset=utf-8"},  // past the sniffed bytes
  };
  for (const auto& c : cases) {
    // PrintToString makes the failing row identifiable even when its data is unprintable.
    EXPECT_EQ(DetectContentType(c.data), c.type) << testing::PrintToString(c.data);
  }
}

}  // namespace
}  // namespace pavlet::protocol
