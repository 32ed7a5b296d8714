// Error values. Every operation of the system reports failure by returning an Error, or a Result
// that holds a value or an Error; an empty Error means success. Exceptions never cross module
// boundaries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pavlet {

// An immutable error value. Copies share one body. The default value is "no error". A call that
// returns one must use it: a failure dropped unread would be reported as success.
class [[nodiscard]] Error {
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

// Stop the process with a message: a result's value read before ok() or err() was asked (builds
// with checked results), a failed result's value read, a result made from an empty error.
[[noreturn]] void ResultReadBeforeCheck();
[[noreturn]] void ResultValueOfError(const Error& err);
[[noreturn]] void ResultFromEmptyError();

// A value or the error that stands in its place. Made implicitly from either: `return value;`,
// `return Errorf(...);` (an empty Error is a programming error and stops the process). Reading
// the value of a failed result stops the process in every build. Builds with
// PAVLET_CHECKED_RESULTS (the sanitized build, which runs the whole suite) also stop at a read
// before ok() or err() was asked on this very object (a copy or move must be asked again), so an
// unchecked read is found even on the paths where it happens to succeed.
template <typename T>
class [[nodiscard]] Result {
 public:
  template <typename U = T>
    requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error>)
  Result(U&& value) : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT
  Result(Error err) : err_(std::move(err)) {  // NOLINT(google-explicit-constructor)
    if (!err_) ResultFromEmptyError();
  }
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

  T& value() & {
    CheckRead();
    return *value_;
  }
  const T& value() const& {
    CheckRead();
    return *value_;
  }
  T&& value() && {
    CheckRead();
    return std::move(*value_);
  }
  // The value when there is no error, else `fallback`: a read that checks on its own.
  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(*value_) : std::move(fallback); }

 private:
  void CheckRead() const {
#ifdef PAVLET_CHECKED_RESULTS
    if (!checked_) ResultReadBeforeCheck();
#endif
    if (err_) ResultValueOfError(err_);
  }

  std::optional<T> value_;  // set exactly when err_ is empty
  Error err_;
  mutable bool checked_ = false;
};

}  // namespace pavlet
