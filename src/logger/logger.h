// The logger: one text line per call, with a fixed header (UTC time, host, service, transaction
// ID, source location, level) in front of the message, written to a size-rotated file or to
// another destination. Loggers live in a process-wide registry by name.
//
// Line operations take the transaction ID first; Error and Fatal take an error code next, which
// is written in front of the message. The caller's source location is captured implicitly
// through FormatAt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/format.h"
#include "logger/level.h"

namespace pavlet::logger {

// The most of a transaction ID a log shows; a longer one (it comes from the request) is shown
// shortened with its length, so that one request cannot flush the log's history.
inline constexpr std::size_t kMaxShownTransactionBytes = 256;

struct Config {
  std::string name{};
  std::string file_name{};
  std::int64_t max_size = 0;     // megabytes; below 1 means 20
  std::int64_t max_age = 0;      // days; below 1 means 30
  std::int64_t max_backups = 0;  // below 1 means 5
  std::string service_name{};
  std::string filler{};
  LogLevel level{};                             // empty means INFO
  ::pavlet::logger::Destination destination{};  // anything but DISCARD means FILE
};

// A writer that can be closed.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual ::pavlet::Error Write(std::string_view bytes) = 0;
  virtual ::pavlet::Error Close() = 0;
};

// A format text together with the source location of the call that passed it.
struct FormatAt {
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  FormatAt(const S& text, std::source_location at = std::source_location::current())
      : format(text), location(at) {}

  std::string_view format;
  std::source_location location;
};

class Log {
 public:
  template <typename... A>
  void Trace(std::string_view tx, FormatAt f, const A&... args) {
    Line(TraceLevel(), tx, f.location, {}, f.format, args...);
  }
  template <typename... A>
  void Debug(std::string_view tx, FormatAt f, const A&... args) {
    Line(DebugLevel(), tx, f.location, {}, f.format, args...);
  }
  template <typename... A>
  void Info(std::string_view tx, FormatAt f, const A&... args) {
    Line(InfoLevel(), tx, f.location, {}, f.format, args...);
  }
  template <typename... A>
  void Warn(std::string_view tx, FormatAt f, const A&... args) {
    Line(WarnLevel(), tx, f.location, {}, f.format, args...);
  }
  template <typename... A>
  void Error(std::string_view tx, std::string_view code, FormatAt f, const A&... args) {
    Line(ErrorLevel(), tx, f.location, code, f.format, args...);
  }
  template <typename... A>
  void Fatal(std::string_view tx, std::string_view code, FormatAt f, const A&... args) {
    Line(FatalLevel(), tx, f.location, code, f.format, args...);
  }

  std::shared_ptr<Writer> GetWriter() const;
  // The configured level, or INFO when none is configured.
  LogLevel Level() const;
  // Closes the current writer and uses `writer` instead; closing it later does nothing.
  void SetWriter(std::shared_ptr<Writer> writer);

  // Whether a line of `level` would be written.
  bool Enabled(const LogLevel& level) const;

  // Internal: used by the registry.
  explicit Log(Config config, std::string host_name);
  void SetupOutput();
  void Reconfigure(Config config);
  const Config& config() const { return config_; }

 private:
  template <typename... A>
  void Line(const LogLevel& level, std::string_view tx, const std::source_location& at,
            std::string_view code, std::string_view format, const A&... args) {
    if (!Enabled(level)) return;  // formatting only happens for lines that are written
    WriteLine(level, tx, at, code, Sprintf(format, args...));
  }
  // Closes the writer and starts the configured one; the lock is held.
  void ReplaceOutput();
  void WriteLine(const LogLevel& level, std::string_view tx, const std::source_location& at,
                 std::string_view code, const std::string& message);

  std::shared_ptr<Writer> writer_;
  Config config_;
  std::string host_name_;
  mutable std::mutex mutex_;
  std::atomic<int> level_order_{0};  // read without the lock on every line
};

// Registry operations.
// Create: an existing name fails with "LoggerAlreadyInitialized for name :: %s and File :: %s"
// and leaves that logger as it was.
Result<std::shared_ptr<Log>> Create(Config config);
// Update: re-configures a registered logger in place (references stay valid), else Create.
Result<std::shared_ptr<Log>> Update(Config config);
// An empty name means the program's base name, created on first use with default settings;
// another unknown name stops the process ("logger with Name: %s does not exist").
std::shared_ptr<Log> GetViaName(std::string_view name);
std::shared_ptr<Log> Get();

// The program's base name and directory come from argument 0; main sets it first.
void SetProgramPath(std::string argv0);

}  // namespace pavlet::logger
