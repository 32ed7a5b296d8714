// The move request's task input: base64 text of a JSON object whose "dest_site_id" names the
// target site. The input is read both as the request body and as the JSON document inside it
// (random bytes rarely make base64 of JSON). The site the handler reads must be exactly what an
// independent decode of the body gives, or empty.
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_decode.h"
#include "fakes/base64_encode.h"
#include "fuzz/fuzz_support.h"
#include "handler/move_handler.h"

using namespace pavlet;

namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with "=" fill; CR and LF are skipped, anything else out of place fails.
std::optional<std::string> ReferenceBase64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != '\r' && c != '\n') compact += c;
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t group = 0; group < compact.size(); group += 4) {
    const bool last = group + 4 == compact.size();
    int fill = 0;
    unsigned bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = compact[group + i];
      if (c == '=') {
        // Only the last one or two places of the last group.
        if (!last || i < 2) return std::nullopt;
        ++fill;
        bits <<= 6;
        continue;
      }
      if (fill > 0 || Sextet(c) < 0) return std::nullopt;
      bits = bits << 6 | static_cast<unsigned>(Sextet(c));
    }
    const char bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                           static_cast<char>(bits)};
    out.append(bytes, 3 - fill);
  }
  return out;
}

// Walks the first JSON value: a null or an object; each member whose name is "dest_site_id" in
// any letter case sets the site when it is a string, leaves it when null, and is an error
// otherwise. Members are taken in the order the object keeps them: a repeated name keeps its
// first place and its last value.
class SiteWalk : public nlohmann::json_sax<Json> {
 public:
  // The site, or nothing when the value gives none (an error of any kind).
  std::optional<std::string> Site() const {
    if (failed_ || !done_) return std::nullopt;
    std::string site;
    for (const auto& [name, value] : members_) {
      if (!IsSiteKey(name) || value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      site = value.get<std::string>();
    }
    return site;
  }

  bool null() override { return Scalar(Json(nullptr)); }
  bool boolean(bool value) override { return Scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return Scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Scalar(Json(value)); }
  bool string(string_t& value) override { return Scalar(Json(value)); }
  bool binary(binary_t&) override { return Scalar(Json()); }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
    failed_ = true;
    return false;
  }

 private:
  static bool IsSiteKey(const std::string& name) {
    static constexpr std::string_view kKey = "dest_site_id";
    if (name.size() != kKey.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
      if (c != kKey[i]) return false;
    }
    return true;
  }

  // A member of the outer object (scalars of an outer array and deeper values do not count).
  void Member(Json value) {
    for (auto& [name, kept] : members_) {
      if (name == key_) {
        kept = std::move(value);
        return;
      }
    }
    members_.emplace_back(key_, std::move(value));
  }

  bool Scalar(Json value) {
    if (depth_ == 0) {
      // A value of its own: only null reads as "no site"; others are of the wrong type.
      failed_ = !value.is_null();
      done_ = true;
    } else if (depth_ == 1 && outer_is_object_) {
      Member(std::move(value));
    }
    return true;
  }

  bool Open(Json kind) {
    if (depth_ == 0) {
      outer_is_object_ = kind.is_object();
      failed_ = !outer_is_object_;
    } else if (depth_ == 1 && outer_is_object_) {
      Member(std::move(kind));
    }
    if (++depth_ > kMaxJSONDepth) {
      failed_ = true;
      return false;
    }
    return true;
  }

  bool Close() {
    if (--depth_ == 0) done_ = true;
    return true;
  }

  int depth_ = 0;
  bool failed_ = false;
  bool done_ = false;
  bool outer_is_object_ = false;
  std::string key_;
  std::vector<std::pair<std::string, Json>> members_;
};

std::string ReferenceSite(std::string_view body) {
  auto json = ReferenceBase64(body);
  if (!json) return {};
  SiteWalk walk;
  Json::sax_parse(json->begin(), json->end(), &walk, Json::input_format_t::json,
                  /*strict=*/false);
  return walk.Site().value_or("");
}

void CheckBody(const std::string& body) {
  protocol::Request request;
  request.body = std::make_shared<protocol::StringBody>(body);
  const std::string site = GetSiteFromTaskInput(*fuzz::QuietLog(), "tx-fuzz", request);
  FUZZ_CHECK(site == ReferenceSite(body));

  const Result<TaskInput> input = DecodeFromBase64(body);
  if (!input.ok()) {
    FUZZ_CHECK(site.empty());
  } else {
    FUZZ_CHECK(input.value().DestSiteId == site);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietDefaultLog();
  const std::string_view input = fuzz::AsText(data, size);
  CheckBody(std::string(input));

  // The input as the JSON document, encoded as the agent sends it and once more with line breaks
  // where a mail-style encoder would put them.
  const std::string encoded = EncodeStdBase64(input);
  CheckBody(encoded);
  std::string wrapped;
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    wrapped += encoded.substr(i, 76);
    wrapped += "\r\n";
  }
  CheckBody(wrapped);
  return 0;
}
