// Reading JSON objects into records: for each member of the object, in the order written, the
// field whose key matches exactly, else without regard to letter case, takes the value (so a
// later member wins); unknown members are ignored, missing ones leave their field unchanged, a
// JSON null leaves a field unchanged, and a value of the wrong JSON type is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "common/secret.h"

namespace pavlet {

// Arrays and objects nested deeper than this are refused before they are parsed: nothing this
// system reads nests more than a few levels, and deep nesting would only cost stack and time.
inline constexpr int kMaxJSONDepth = 64;

// "exceeded max depth" when the first JSON value of `text` opens more than kMaxJSONDepth arrays
// and objects inside each other; brackets inside strings do not count.
Error CheckJSONDepth(std::string_view text);

// Parses the first JSON value of `text`; whatever follows it is not examined. Nesting deeper
// than kMaxJSONDepth is refused (see CheckJSONDepth). A failure reads "unexpected end of JSON
// input", "invalid JSON at byte N" or "JSON number out of range at byte N", N counting from 1 up
// to the byte where the parser stopped; it never quotes the text.
Result<Json> ParseFirstJSONValue(std::string_view text);

// Parses `text` as exactly one JSON value with white space around it, as ParseFirstJSONValue
// does; anything else after the value fails with "text after the JSON value at byte N".
Result<Json> ParseWholeJSONValue(std::string_view text);

// The record's name and the keys are views: they must outlive the decoder (string literals, or
// the route table's keys).
class ObjectDecoder {
 public:
  // `record` names the record in error texts.
  explicit ObjectDecoder(std::string_view record) : record_(record) {}

  ObjectDecoder& Text(std::string_view key, std::string& target) { return Add(key, &target); }
  // A text that holds a secret: copied from the document straight into `target`.
  ObjectDecoder& Secret(std::string_view key, SecretString& target) { return Add(key, &target); }
  ObjectDecoder& Int(std::string_view key, std::int64_t& target) { return Add(key, &target); }
  ObjectDecoder& Bool(std::string_view key, bool& target) { return Add(key, &target); }
  ObjectDecoder& Texts(std::string_view key, std::vector<std::string>& target) {
    return Add(key, &target);
  }
  // Any other shape: `decode`, a callable Error(const Json&), receives the member's value (null
  // included).
  template <typename Function>
  ObjectDecoder& Custom(std::string_view key, Function decode) {
    customs_.emplace_back(std::move(decode));
    return Add(key, CustomIndex{customs_.size() - 1});
  }

  // Fails when `value` is neither an object nor null, or a member has the wrong type. Decoding
  // goes on after a type error and the first error is returned, as a tolerant reader would.
  Error Decode(const Json& value) const;

 private:
  // The place of a Custom decoder in customs_.
  struct CustomIndex {
    std::size_t index;
  };
  // Where a member's value goes. The plain kinds are held as pointers, not as closures: a
  // configuration has some eighty keys, and each closure would be an allocation at every start.
  using Target = std::variant<std::string*, SecretString*, std::int64_t*, bool*,
                              std::vector<std::string>*, CustomIndex>;
  struct Field {
    std::string_view key;
    Target target;
  };
  ObjectDecoder& Add(std::string_view key, Target target) {
    fields_.push_back(Field{key, std::move(target)});
    return *this;
  }
  Error DecodeField(const Field& field, const Json& value) const;
  const Field* Find(std::string_view key) const;

  std::string_view record_;
  std::vector<Field> fields_;
  std::vector<std::function<Error(const Json&)>> customs_;
};

// The JSON type name of a value as error texts show it ("string", "number", "object", ...).
std::string_view JSONTypeName(const Json& value);

}  // namespace pavlet
