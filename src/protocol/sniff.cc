/*
 * Guesses a MIME type from the first bytes of some data by trying an ordered table of signatures
 * until one answers. DetectContentType cuts the data to the sniffed length, finds the first byte
 * that is not whitespace, and hands both to the Match overload for each signature's kind. An
 * overload returns the type, or an empty view for no match, which moves the search on to the next
 * entry. Table order therefore decides between signatures that fit the same data, and the broad
 * text check has to stay last.
 */
#include "protocol/sniff.h"

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

namespace pavlet::protocol {
namespace {

using namespace std::string_view_literals;

// Vertical tab (0x0B) is left out; the text check below counts it as a binary byte.
bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// A signature that must match at the first byte.
struct ExactSig {
  // A prefix containing a zero byte needs the "sv" suffix in the table, since a view made from a
  // plain literal ends at the first zero.
  std::string_view prefix;
  std::string_view type;
};

// A pattern compared after masking each data byte; may start after leading whitespace.
struct MaskedSig {
  // Has to be as long as `pattern`, because Match indexes both with the same position. 0xFF
  // compares a byte exactly; 0x00 accepts any value, and the pattern must then hold 0x00 there.
  std::string_view mask;
  std::string_view pattern;
  bool skip_whitespace;
  std::string_view type;
};

// An HTML tag opening, matched without regard to letter case and followed by " " or ">".
struct HtmlSig {
  // Letters are written in upper case, as Match folds only the data.
  std::string_view tag;
};

struct Mp4Sig {};
struct TextSig {};

using Signature = std::variant<ExactSig, MaskedSig, HtmlSig, Mp4Sig, TextSig>;

// The overloads share one parameter list so that std::visit can call any of them the same way;
// here the text offset is not needed.
std::string_view Match(const ExactSig& sig, std::string_view data, std::size_t) {
  return data.starts_with(sig.prefix) ? sig.type : ""sv;
}

std::string_view Match(const MaskedSig& sig, std::string_view data, std::size_t first_text) {
  if (sig.skip_whitespace) data.remove_prefix(first_text);
  if (data.size() < sig.pattern.size()) return {};
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    // The casts keep bytes from 0x80 up from being sign-extended where char is signed.
    auto masked = static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(sig.mask[i]);
    if (masked != static_cast<unsigned char>(sig.pattern[i])) return {};
  }
  return sig.type;
}

std::string_view Match(const HtmlSig& sig, std::string_view data, std::size_t first_text) {
  data.remove_prefix(first_text);
  // One byte beyond the tag is required, for the space or ">" that ends it.
  if (data.size() < sig.tag.size() + 1) return {};
  for (std::size_t i = 0; i < sig.tag.size(); ++i) {
    char c = data[i];
    // Clearing bit 0x20 turns "h" (0x68) into "H" (0x48). It is done only where the tag has a
    // letter, as it would also change "<" (0x3C) into 0x1C and "1" (0x31) into 0x11.
    if (sig.tag[i] >= 'A' && sig.tag[i] <= 'Z') c = static_cast<char>(c & 0xDF);
    if (c != sig.tag[i]) return {};
  }
  char next = data[sig.tag.size()];
  return next == ' ' || next == '>' ? "text/html; charset=utf-8"sv : ""sv;
}

// An ISO base media file whose "ftyp" box names the "mp4" brand.
std::string_view Match(const Mp4Sig&, std::string_view data, std::size_t) {
  if (data.size() < 12) return {};
  std::uint32_t box_size = 0;
  // The box size is big-endian: 00 00 00 18 gives 24.
  for (int i = 0; i < 4; ++i) box_size = (box_size << 8) | static_cast<unsigned char>(data[i]);
  // The whole box must lie within the sniffed bytes, and a multiple of 4 means each step of the
  // loop below finds a complete four-byte field.
  if (data.size() < box_size || box_size % 4 != 0) return {};
  if (data.substr(4, 4) != "ftyp") return {};
  // For a box of 24 bytes this looks at offsets 8 (the major brand), 16 and 20 (compatible
  // brands).
  for (std::size_t at = 8; at < box_size; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    // Three bytes are compared, so "mp41" and "mp42" both count.
    if (data.substr(at, 3) == "mp4") return "video/mp4";
  }
  return {};
}

// Accepts data without binary control bytes, so empty or all-whitespace data is text too. Bytes
// from 0x80 up pass whatever their encoding; the unsigned loop variable keeps them from comparing
// as negative and failing the first test.
std::string_view Match(const TextSig&, std::string_view data, std::size_t first_text) {
  for (unsigned char c : data.substr(first_text)) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return {};
  }
  return "text/plain; charset=utf-8";
}

// Built on the first call and shared afterwards. PDF, PostScript and the byte-order marks can
// consist entirely of bytes TextSig accepts, so they must come before it. Short tags such as "<B"
// may precede "<BODY" because the byte after the tag must be a space or ">". WebP, AVI and WAVE
// all begin with "RIFF" and are told apart from offset 8 on.
const std::vector<Signature>& Signatures() {
  static const std::vector<Signature> signatures = {
      HtmlSig{"<!DOCTYPE HTML"},
      HtmlSig{"<HTML"},
      HtmlSig{"<HEAD"},
      HtmlSig{"<SCRIPT"},
      HtmlSig{"<IFRAME"},
      HtmlSig{"<H1"},
      HtmlSig{"<DIV"},
      HtmlSig{"<FONT"},
      HtmlSig{"<TABLE"},
      HtmlSig{"<A"},
      HtmlSig{"<STYLE"},
      HtmlSig{"<TITLE"},
      HtmlSig{"<B"},
      HtmlSig{"<BODY"},
      HtmlSig{"<BR"},
      HtmlSig{"<P"},
      HtmlSig{"<!--"},
      MaskedSig{"\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, true, "text/xml; charset=utf-8"},
      ExactSig{"%PDF-", "application/pdf"},
      ExactSig{"%!PS-Adobe-", "application/postscript"},
      // Byte-order marks.
      MaskedSig{"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
      MaskedSig{"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, false, "text/plain; charset=utf-16le"},
      MaskedSig{"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, false, "text/plain; charset=utf-8"},
      // Images.
      ExactSig{"\x00\x00\x01\x00"sv, "image/x-icon"},
      ExactSig{"\x00\x00\x02\x00"sv, "image/x-icon"},
      ExactSig{"BM", "image/bmp"},
      ExactSig{"GIF87a", "image/gif"},
      ExactSig{"GIF89a", "image/gif"},
      MaskedSig{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                "RIFF\x00\x00\x00\x00WEBPVP"sv, false, "image/webp"},
      ExactSig{"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      ExactSig{"\xFF\xD8\xFF", "image/jpeg"},
      // Audio and video.
      MaskedSig{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                "FORM\x00\x00\x00\x00"
                "AIFF"sv,
                false, "audio/aiff"},
      MaskedSig{"\xFF\xFF\xFF"sv, "ID3"sv, false, "audio/mpeg"},
      MaskedSig{"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, false, "application/ogg"},
      MaskedSig{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, false,
                "audio/midi"},
      MaskedSig{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                "RIFF\x00\x00\x00\x00"
                "AVI "sv,
                false, "video/avi"},
      MaskedSig{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv,
                false, "audio/wave"},
      Mp4Sig{},
      ExactSig{"\x1A\x45\xDF\xA3", "video/webm"},
      // Fonts.
      MaskedSig{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
                false, "application/vnd.ms-fontobject"},
      ExactSig{"\x00\x01\x00\x00"sv, "font/ttf"},
      ExactSig{"OTTO", "font/otf"},
      ExactSig{"ttcf", "font/collection"},
      ExactSig{"wOFF", "font/woff"},
      ExactSig{"wOF2", "font/woff2"},
      // Archives.
      ExactSig{"\x1F\x8B\x08", "application/x-gzip"},
      ExactSig{"PK\x03\x04", "application/zip"},
      ExactSig{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      ExactSig{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      ExactSig{"\x00\x61\x73\x6D"sv, "application/wasm"},
      TextSig{},
  };
  return signatures;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  // Cutting first means a signature or control byte beyond the limit cannot affect the result, and
  // an MP4 box larger than the limit does not match.
  data = data.substr(0, std::min(data.size(), kSniffLength));
  // Ends between 0 and data.size(), which keeps the remove_prefix and substr calls in the
  // overloads within range.
  std::size_t first_text = 0;
  while (first_text < data.size() && IsWhitespace(data[first_text])) ++first_text;
  for (const Signature& sig : Signatures()) {
    std::string_view type =
        std::visit([&](const auto& s) { return Match(s, data, first_text); }, sig);
    if (!type.empty()) return std::string(type);
  }
  // Reached when no signature fits and a binary control byte rules out text.
  return "application/octet-stream";
}

}  // namespace pavlet::protocol
