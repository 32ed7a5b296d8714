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

// Stops the process with a message naming the unchecked read (builds with checked results).
[[noreturn]] void ResultReadBeforeCheck();

// A value and the error that may stand in its place. The value may be read only after ok() or
// err() has been asked on this very object (a copy or move must be asked again). Builds with
// PAVLET_CHECKED_RESULTS (the sanitized build, which runs the whole suite) stop the process at a
// read before the check; other builds read on, as the value of a failed operation is its
// default.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result() = default;
  Result(T value, Error err) : value_(std::move(value)), err_(std::move(err)) {}
  Result(const Result& other) : value_(other.value_), err_(other.err_) {}
  Result(Result&& other) noexcept : value_(std::move(other.value_)), err_(std::move(other.err_)) {}
  Result& operator=(const Result& other) {
    value_ = other.value_;
    err_ = other.err_;
    checked_ = false;
    return *this;
  }
  Result& operator=(Result&& other) noexcept {
    value_ = std::move(other.value_);
    err_ = std::move(other.err_);
    checked_ = false;
    return *this;
  }

  bool ok() const {
    checked_ = true;
    return !err_;
  }
  const Error& err() const {
    checked_ = true;
    return err_;
  }
  // Replaces the error, keeping the value: a caller that rewords the failure.
  void set_err(Error err) { err_ = std::move(err); }

  T& value() & {
    CheckRead();
    return value_;
  }
  const T& value() const& {
    CheckRead();
    return value_;
  }
  T&& value() && {
    CheckRead();
    return std::move(value_);
  }
  // The value when there is no error, else `fallback`: a read that checks on its own.
  T value_or(T fallback) const& { return ok() ? value_ : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value_) : std::move(fallback); }

 private:
  void CheckRead() const {
#ifdef PAVLET_CHECKED_RESULTS
    if (!checked_) ResultReadBeforeCheck();
#endif
  }

  T value_{};
  Error err_;
  mutable bool checked_ = false;
};

}  // namespace pavlet
