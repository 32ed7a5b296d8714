// The printf-style texts of the system ("%v", "%+v", "%s", "%d", "%t"). Hand-written: the texts
// must read exactly as the documented verbs give them, and a value is never itself used as a
// format, so a "%" inside a URL or an error text stands unchanged.
//
// A type becomes printable by declaring, in its own namespace,
//   void FormatValue(std::string& out, const T& value, pavlet::FormatSpec form);
// Records usually implement it with RecordPrinter, which gives "{a b}" for "%v" and
// "{Name:a Port:b}" for "%+v".
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace pavlet {

// The verb of one placeholder: 'v', 's', 'd', 't', ...; `plus` is set for "%+v".
struct FormatSpec {
  char verb = 'v';
  bool plus = false;
};

// Declared ahead of the writers below so that lists and maps of any element type are found.
template <typename T>
void FormatValue(std::string& out, const std::vector<T>& list, FormatSpec form);
template <typename K, typename V, typename C>
void FormatValue(std::string& out, const std::map<K, V, C>& map, FormatSpec form);
template <typename T>
void FormatValue(std::string& out, const std::shared_ptr<T>& pointer, FormatSpec form);
template <typename T>
void FormatValue(std::string& out, const std::optional<T>& value, FormatSpec form);

namespace format_internal {

struct Arg {
  const void* value;
  void (*write)(std::string& out, const void* value, FormatSpec form);
  std::string_view type_name;
};

void FormatInto(std::string& out, std::string_view format, const Arg* args, std::size_t count);

void WriteText(std::string& out, std::string_view text, FormatSpec form);
void WriteSigned(std::string& out, long long value, std::string_view type, FormatSpec form);
void WriteUnsigned(std::string& out, unsigned long long value, std::string_view type,
                   FormatSpec form);
void WriteBool(std::string& out, bool value, FormatSpec form);
void WriteDouble(std::string& out, double value, FormatSpec form);
void WriteError(std::string& out, const Error& value, FormatSpec form);

template <typename T>
void Write(std::string& out, const T& value, FormatSpec form);

template <typename T>
constexpr std::string_view TypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return sizeof(T) == 8 ? "int64" : "int";
  } else if constexpr (std::is_integral_v<T>) {
    return sizeof(T) == 8 ? "uint64" : "uint";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<T, Error>) {
    return "error";
  } else {
    return "value";
  }
}

template <typename T>
void Write(std::string& out, const T& value, FormatSpec form) {
  if constexpr (std::is_same_v<T, bool>) {
    WriteBool(out, value, form);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    WriteSigned(out, value, TypeName<T>(), form);
  } else if constexpr (std::is_integral_v<T>) {
    WriteUnsigned(out, value, TypeName<T>(), form);
  } else if constexpr (std::is_floating_point_v<T>) {
    WriteDouble(out, value, form);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    WriteText(out, std::string_view(value), form);
  } else if constexpr (std::is_same_v<T, Error>) {
    WriteError(out, value, form);
  } else {
    FormatValue(out, value, form);
  }
}

template <typename T>
void WriteErased(std::string& out, const void* value, FormatSpec form) {
  Write(out, *static_cast<const T*>(value), form);
}

template <typename T>
Arg MakeArg(const T& value) {
  return Arg{&value, &WriteErased<T>, TypeName<T>()};
}

}  // namespace format_internal

// Lists print as "[a b c]", maps as "map[k:v k2:v2]" (keys in order), pointers to records as
// "&" and the record, absent values as "<nil>".
template <typename T>
void FormatValue(std::string& out, const std::vector<T>& list, FormatSpec form) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ' ';
    format_internal::Write(out, list[i], form);
  }
  out += ']';
}

template <typename K, typename V, typename C>
void FormatValue(std::string& out, const std::map<K, V, C>& map, FormatSpec form) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ' ';
    first = false;
    format_internal::Write(out, key, form);
    out += ':';
    format_internal::Write(out, value, form);
  }
  out += ']';
}

template <typename T>
void FormatValue(std::string& out, const std::shared_ptr<T>& pointer, FormatSpec form) {
  if (!pointer) {
    out += "<nil>";
    return;
  }
  out += '&';
  format_internal::Write(out, *pointer, form);
}

template <typename T>
void FormatValue(std::string& out, const std::optional<T>& value, FormatSpec form) {
  if (!value) {
    out += "<nil>";
    return;
  }
  format_internal::Write(out, *value, form);
}

// Prints a record: "{v1 v2}" for "%v", "{Name1:v1 Name2:v2}" for "%+v".
class RecordPrinter {
 public:
  RecordPrinter(std::string& out, FormatSpec form) : out_(out), form_(form) { out_ += '{'; }
  ~RecordPrinter() { out_ += '}'; }
  RecordPrinter(const RecordPrinter&) = delete;
  RecordPrinter& operator=(const RecordPrinter&) = delete;

  template <typename T>
  RecordPrinter& Field(std::string_view name, const T& value) {
    Separate(name);
    format_internal::Write(out_, value, form_);
    return *this;
  }
  // A field whose value is replaced by `shown` (for secrets).
  RecordPrinter& Masked(std::string_view name, std::string_view shown) {
    Separate(name);
    out_ += shown;
    return *this;
  }

 private:
  void Separate(std::string_view name) {
    if (!first_) out_ += ' ';
    first_ = false;
    if (form_.plus) {
      out_ += name;
      out_ += ':';
    }
  }

  std::string& out_;
  FormatSpec form_;
  bool first_ = true;
};

// Formats `format` with `args`. Missing and extra values are marked as "%!v(MISSING)" and
// "%!(EXTRA type=value)"; a verb that does not suit a value gives "%!d(string=text)".
template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  std::string out;
  const format_internal::Arg list[] = {format_internal::MakeArg(args)...,
                                       format_internal::Arg{nullptr, nullptr, {}}};
  format_internal::FormatInto(out, format, list, sizeof...(Args));
  return out;
}

// A plain error whose text is `format` formatted with `args`.
template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error::New(Sprintf(format, args...));
}

}  // namespace pavlet
