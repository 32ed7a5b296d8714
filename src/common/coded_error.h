// Coded errors: an error code, the error that caused it, the call stack at the moment it was
// made, and optional extra data. The text of a coded error is its code alone.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace pavlet {

// Return addresses of the active calls, innermost first; resolved only when printed.
using Stack = std::vector<const void*>;

class CodedError final : public Error::Body {
 public:
  using Data = std::map<std::string, std::string>;
  static constexpr std::size_t kMaxStackDepth = 32;

  CodedError(std::string code, Error inner, Stack callers, std::optional<Data> data);

  std::string Text() const override { return code_; }
  // "%s": the code and a line break. "%v"/"%+v": the code, the data, the stack (first entry for
  // "%v", all for "%+v") and the inner error printed with the same verb. Other verbs: nothing.
  void FormatTo(std::string& out, char verb, bool plus) const override;

  const std::optional<Data>& GetData() const { return data_; }
  const std::string& GetErrorCode() const { return code_; }
  const Error& GetInnerError() const { return inner_; }
  const Stack& GetStack() const { return callers_; }

 private:
  std::string code_;
  Error inner_;
  Stack callers_;
  std::optional<Data> data_;
};

// Captures the call stack of the caller of the function that calls CaptureStack; at most
// kMaxStackDepth entries.
Stack CaptureStack();

// A new coded error with `code`, the cause `inner` (may be empty), the stack of the caller of
// the function that calls New, and no data.
Error NewCodedError(std::string code, Error inner = Error());

// The cause a coded error wraps when it has one; any other error itself.
Error CauseOf(const Error& err);

// The stack printed as "\t\tfunction\n\tfile:line\n" per entry.
std::string FormatStack(const Stack& stack, std::size_t max_entries);

}  // namespace pavlet
