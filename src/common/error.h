// Error values. Every operation of the system reports failure by returning an Error beside its
// result; an empty Error means success. Exceptions never cross module boundaries.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace pavlet {

// An immutable error value. Copies share one body. The default value is "no error".
class Error {
 public:
  // What an error is made of. Plain errors carry a text; coded errors (CodedError) add a code,
  // an inner error and a call stack, and print differently for "%v" and "%+v".
  class Body {
   public:
    virtual ~Body() = default;
    // The text that callers compare and that "%s" prints.
    virtual std::string Text() const = 0;
    // Appends the error for the formatting verb `verb` ('s' or 'v'); `plus` marks "%+v".
    virtual void FormatTo(std::string& out, char verb, bool plus) const;
  };

  Error() = default;
  explicit Error(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

  // A plain error whose text is `text`.
  static Error New(std::string text);

  explicit operator bool() const { return body_ != nullptr; }
  // The error's text; empty when there is no error.
  std::string Text() const { return body_ ? body_->Text() : std::string(); }
  const Body* body() const { return body_.get(); }

  template <typename T>
  const T* As() const {
    return dynamic_cast<const T*>(body_.get());
  }

 private:
  std::shared_ptr<const Body> body_;
};

// A value and the error that may stand in its place.
template <typename T>
struct Result {
  T value{};
  Error err;

  bool ok() const { return !err; }
};

}  // namespace pavlet
