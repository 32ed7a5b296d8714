#include "common/coded_error.h"

#include <boost/stacktrace.hpp>

#include "common/format.h"

namespace pavlet {
namespace {

// Frames of boost's own capture, of CaptureStack, of NewCodedError and of the function that
// makes the error.
constexpr std::size_t kSkippedFrames = 3;

}  // namespace

CodedError::CodedError(std::string code, Error inner, Stack callers, std::optional<Data> data)
    : code_(std::move(code)),
      inner_(std::move(inner)),
      callers_(std::move(callers)),
      data_(std::move(data)) {}

void CodedError::FormatTo(std::string& out, char verb, bool plus) const {
  if (verb == 's') {
    out += code_;
    out += '\n';
    return;
  }
  if (verb != 'v') return;
  out += code_;
  out += '\n';
  if (data_ && !data_->empty()) {
    out += "\tdata-";
    FormatValue(out, *data_, FormatSpec{'v', plus});
    out += '\n';
  }
  out += FormatStack(callers_, plus ? callers_.size() : 1);
  if (inner_) {
    inner_.body()->FormatTo(out, verb, plus);
    out += '\n';
  }
}

BOOST_NOINLINE Stack CaptureStack() {
  boost::stacktrace::stacktrace trace(kSkippedFrames, CodedError::kMaxStackDepth);
  Stack stack;
  stack.reserve(trace.size());
  for (const auto& frame : trace) stack.push_back(frame.address());
  return stack;
}

Error CauseOf(const Error& err) {
  const CodedError* coded = err.As<CodedError>();
  return coded && coded->GetInnerError() ? coded->GetInnerError() : err;
}

BOOST_NOINLINE Error NewCodedError(std::string code, Error inner) {
  return Error(std::make_shared<CodedError>(std::move(code), std::move(inner), CaptureStack(),
                                            std::nullopt));
}

std::string FormatStack(const Stack& stack, std::size_t max_entries) {
  std::string out;
  for (std::size_t i = 0; i < stack.size() && i < max_entries; ++i) {
    boost::stacktrace::frame frame(stack[i]);
    out += "\t\t";
    out += frame.name();
    out += "\n\t";
    out += frame.source_file();
    out += ':';
    out += std::to_string(frame.source_line());
    out += '\n';
  }
  return out;
}

}  // namespace pavlet
