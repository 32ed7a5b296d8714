#include "common/json_decode.h"

#include <limits>
#include <type_traits>

#include "common/format.h"
#include "common/strings.h"

namespace pavlet {
namespace {

// Builds the value from the parser's events as the library's own parse does: a repeated key keeps
// its first place and takes the last value.
class ValueBuilder final : public nlohmann::json_sax<Json> {
 public:
  // `size` is the length of the text parsed.
  ValueBuilder(Json& root, std::size_t size) : root_(root), size_(size) {}

  // The plug-in's own text for the parser's first failure: the parser's wording changes between
  // its releases and quotes the text it read last, which may be part of a password.
  const Error& error() const { return error_; }

  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t&) override { return Add(value); }
  bool string(string_t& value) override { return Add(value); }
  bool binary(binary_t& value) override { return Add(value); }
  bool start_object(std::size_t) override { return Open(Json::value_t::object); }
  bool start_array(std::size_t) override { return Open(Json::value_t::array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    member_ = &(*open_.back())[name];
    return true;
  }
  // `position` counts the bytes read, the failing one included; past the end when the input
  // ran out.
  bool parse_error(std::size_t position, const std::string&, const Json::exception& e) override {
    if (dynamic_cast<const Json::out_of_range*>(&e) != nullptr) {
      error_ = Errorf("JSON number out of range at byte %d", position);
    } else if (position > size_) {
      error_ = Error::New("unexpected end of JSON input");
    } else if (complete_) {
      error_ = Errorf("text after the JSON value at byte %d", position);
    } else {
      error_ = Errorf("invalid JSON at byte %d", position);
    }
    return false;
  }

 private:
  template <typename Value>
  bool Add(Value&& value) {
    Place(Json(std::forward<Value>(value)));
    return true;
  }

  // Places `value` in the innermost open array or object, or at the root.
  Json* Place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      complete_ = !root_.is_structured();
      return &root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return &open_.back()->back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool Open(Json::value_t kind) {
    open_.push_back(Place(Json(kind)));
    return true;
  }

  bool Close() {
    open_.pop_back();
    complete_ = open_.empty();
    return true;
  }

  Json& root_;
  const std::size_t size_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  // The first value has ended: a failure now is text after it.
  bool complete_ = false;
  Error error_;
};

// Parses `text` as the library's own parse does, with the plug-in's wording of a failure. Unless
// `whole`, what follows the first value is not read.
Result<Json> ParseJSON(std::string_view text, bool whole) {
  if (Error err = CheckJSONDepth(text)) return err;
  // Reading straight from memory avoids the cost of a stream.
  Json value;
  ValueBuilder builder(value, text.size());
  try {
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                         Json::input_format_t::json, /*strict=*/whole)) {
      return builder.error() ? builder.error() : Error::New("invalid JSON");
    }
  } catch (const Json::exception&) {
    return Error::New("invalid JSON");
  }
  return value;
}

}  // namespace

std::string_view JSONTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Error CheckJSONDepth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return Error::New("exceeded max depth");
    } else if (depth == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return Error();  // the first value is not an array or object
    } else if (c == '"') {
      in_string = true;
    } else if (c == ']' || c == '}') {
      // The first value ends here; what follows it is not read.
      if (--depth <= 0) return Error();
    }
  }
  return Error();
}

Result<Json> ParseFirstJSONValue(std::string_view text) { return ParseJSON(text, /*whole=*/false); }

Result<Json> ParseWholeJSONValue(std::string_view text) { return ParseJSON(text, /*whole=*/true); }

namespace {

// One kind of target each: null leaves the target as it is (a list is emptied), a value of
// another JSON type is refused with the type the target would have been in Go's terms.
struct MemberDecoder {
  const Json& v;
  std::string_view record;
  std::string_view key;

  Error TypeError(const Json& value, std::string_view type) const {
    return Errorf("json: cannot unmarshal %s into field %s.%s of type %s", JSONTypeName(value),
                  record, key, type);
  }

  Error operator()(std::string* target) const {
    if (v.is_null()) return Error();
    if (!v.is_string()) return TypeError(v, "string");
    *target = v.get<std::string>();
    return Error();
  }
  Error operator()(SecretString* target) const {
    if (v.is_null()) return Error();
    if (!v.is_string()) return TypeError(v, "string");
    *target = SecretString(v.get_ref<const std::string&>());
    return Error();
  }
  Error operator()(std::int64_t* target) const {
    if (v.is_null()) return Error();
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      *target = static_cast<std::int64_t>(v.get<std::uint64_t>());
      return Error();
    }
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      *target = v.get<std::int64_t>();
      return Error();
    }
    return TypeError(v, "int64");
  }
  Error operator()(bool* target) const {
    if (v.is_null()) return Error();
    if (!v.is_boolean()) return TypeError(v, "bool");
    *target = v.get<bool>();
    return Error();
  }
  Error operator()(std::vector<std::string>* target) const {
    if (v.is_null()) {
      target->clear();
      return Error();
    }
    if (!v.is_array()) return TypeError(v, "[]string");
    std::vector<std::string> list;
    for (const auto& item : v) {
      if (!item.is_string()) return TypeError(item, "string");
      list.push_back(item.get<std::string>());
    }
    *target = std::move(list);
    return Error();
  }
};

}  // namespace

Error ObjectDecoder::DecodeField(const Field& field, const Json& value) const {
  return std::visit(
      [&](auto target) -> Error {
        if constexpr (std::is_same_v<decltype(target), CustomIndex>) {
          return customs_[target.index](value);
        } else {
          return MemberDecoder{value, record_, field.key}(target);
        }
      },
      field.target);
}

const ObjectDecoder::Field* ObjectDecoder::Find(std::string_view key) const {
  for (const auto& field : fields_) {
    if (field.key == key) return &field;
  }
  for (const auto& field : fields_) {
    if (EqualFoldAscii(field.key, key)) return &field;
  }
  return nullptr;
}

Error ObjectDecoder::Decode(const Json& value) const {
  if (value.is_null()) return Error();
  if (!value.is_object()) {
    return Errorf("json: cannot unmarshal %s into value of type %s", JSONTypeName(value), record_);
  }
  Error first;
  for (const auto& [key, member] : value.items()) {
    const Field* field = Find(key);
    if (field == nullptr) continue;
    Error err = DecodeField(*field, member);
    if (err && !first) first = err;
  }
  return first;
}

}  // namespace pavlet
