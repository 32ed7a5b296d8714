// Reading JSON objects into records: for each member of the object, in the order written, the
// field whose key matches exactly, else without regard to letter case, takes the value (so a
// later member wins); unknown members are ignored, missing ones leave their field unchanged, a
// JSON null leaves a field unchanged, and a value of the wrong JSON type is an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
// than kMaxJSONDepth is refused (see CheckJSONDepth).
Result<Json> ParseFirstJSONValue(std::string_view text);

class ObjectDecoder {
 public:
  // `record` names the record in error texts.
  explicit ObjectDecoder(std::string record) : record_(std::move(record)) {}

  ObjectDecoder& Text(std::string key, std::string& target);
  // A text that holds a secret: copied from the document straight into `target`.
  ObjectDecoder& Secret(std::string key, SecretString& target);
  ObjectDecoder& Int(std::string key, std::int64_t& target);
  ObjectDecoder& Bool(std::string key, bool& target);
  ObjectDecoder& Texts(std::string key, std::vector<std::string>& target);
  // Any other shape: `decode`, a callable Error(const Json&), receives the member's value (null
  // included).
  template <typename Function>
  ObjectDecoder& Custom(std::string key, Function decode) {
    fields_.push_back(std::make_unique<CustomField<Function>>(std::move(key), std::move(decode)));
    return *this;
  }

  // Fails when `value` is neither an object nor null, or a member has the wrong type. Decoding
  // goes on after a type error and the first error is returned, as a tolerant reader would.
  Error Decode(const Json& value) const;

 private:
  struct Field {
    explicit Field(std::string name) : key(std::move(name)) {}
    virtual ~Field() = default;
    virtual Error Decode(const Json& value) const = 0;
    std::string key;
  };
  template <typename Function>
  struct CustomField final : Field {
    CustomField(std::string name, Function function)
        : Field(std::move(name)), decode(std::move(function)) {}
    Error Decode(const Json& value) const override { return decode(value); }
    Function decode;
  };
  const Field* Find(const std::string& key) const;
  Error TypeError(const Json& value, const std::string& key, std::string_view type) const;

  std::string record_;
  std::vector<std::unique_ptr<Field>> fields_;
};

// The JSON type name of a value as error texts show it ("string", "number", "object", ...).
std::string_view JSONTypeName(const Json& value);

}  // namespace pavlet
