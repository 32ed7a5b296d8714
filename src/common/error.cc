/*
 * Supplies the plain-text error body, the default formatting that bodies inherit, and the fatal
 * exits that Result calls when it is misused. Each exit prints its reason and a stack trace to
 * standard error and then aborts, so control never goes on to a value that is not there.
 */
#include "common/error.h"

#include <boost/stacktrace.hpp>
#include <cstdlib>
#include <iostream>

namespace pavlet {
namespace {

class PlainError final : public Error::Body {
 public:
  explicit PlainError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

void Error::Body::FormatTo(std::string& out, char verb, bool /*plus*/) const {
  if (verb == 's' || verb == 'v') {
    out += Text();
    return;
  }
  // Other verbs show up in the output: 'd' with the text "denied" gives "%!d(error=denied)".
  out += "%!";
  out += verb;
  out += "(error=";
  out += Text();
  out += ')';
}

void ResultReadBeforeCheck() {
  std::cerr << "pavlet: a result's value was read before ok() or err() was asked, at\n"
            << boost::stacktrace::stacktrace() << std::flush;
  // Abort does not flush streams, so the message is flushed before it.
  std::abort();
}

void ResultValueOfError(const Error& err) {
  std::cerr << "pavlet: the value of a failed result was read (" << err.Text() << "), at\n"
            << boost::stacktrace::stacktrace() << std::flush;
  std::abort();
}

void ResultFromEmptyError() {
  std::cerr << "pavlet: a result was made from an empty error, at\n"
            << boost::stacktrace::stacktrace() << std::flush;
  std::abort();
}

Error Error::New(std::string text) { return Error(std::make_shared<PlainError>(std::move(text))); }

}  // namespace pavlet
