/*
 * Formats log lines and sends them to an exchangeable output. The configuration and the writer are
 * shared state changed under one mutex; writing a line copies what it needs under that lock, then
 * formats and writes outside it. Output starts with SetupOutput, Reconfigure or SetWriter, and
 * lines logged before that are dropped. Replacing an output closes the previous one first.
 */
#include "logger/logger.h"

#include <unistd.h>

#include <cerrno>

#include "common/timeutil.h"
#include "logger/line.h"
#include "logger/program.h"
#include "logger/rotating_file.h"

namespace pavlet::logger {
namespace {

constexpr std::int64_t kDefaultMaxSize = 20;
constexpr std::int64_t kDefaultMaxBackups = 5;
constexpr std::int64_t kDefaultMaxAge = 30;

class DiscardWriter : public Writer {
 public:
  Error Write(std::string_view) override { return {}; }
  Error Close() override { return {}; }
};

// A writer handed in from outside: its owner closes it, not the logger.
class UnclosedWriter : public Writer {
 public:
  // The wrapper shares ownership, so the outside writer stays alive while the logger or a line in
  // progress uses it, and the logger's Close never reaches it.
  explicit UnclosedWriter(std::shared_ptr<Writer> inner) : inner_(std::move(inner)) {}
  Error Write(std::string_view bytes) override { return inner_->Write(bytes); }
  Error Close() override { return {}; }

 private:
  std::shared_ptr<Writer> inner_;
};

bool KnownDestination(const Destination& destination) {
  // Compares whole destinations, so a record with the right order but another value is unknown and
  // falls back to FILE.
  return destination == FileDestination() || destination == DiscardDestination();
}

std::int64_t OrDefault(std::int64_t value, std::int64_t fallback) {
  // Zero and negative values both mean unset, so a limit cannot be switched off with 0.
  return value < 1 ? fallback : value;
}

// Fills the settings that are empty with their defaults, in the record itself.
void ApplyDefaults(Config& config) {
  // The name is filled before the file name, which is derived from it. Likewise the destination is
  // settled before the test that decides whether the file settings need defaults.
  if (config.name.empty()) config.name = ProgramBaseName();
  if (config.service_name.empty()) config.service_name = ProgramBaseName();
  if (config.filler.empty()) config.filler.assign(1, '-');
  if (!KnownDestination(config.destination)) config.destination = FileDestination();
  if (config.destination == FileDestination()) {
    if (config.file_name.empty()) config.file_name = DefaultFileName(config.name);
    config.max_size = OrDefault(config.max_size, kDefaultMaxSize);
    config.max_backups = OrDefault(config.max_backups, kDefaultMaxBackups);
    config.max_age = OrDefault(config.max_age, kDefaultMaxAge);
  }
}

std::shared_ptr<Writer> NewWriter(const Config& config) {
  if (config.destination == DiscardDestination()) return std::make_shared<DiscardWriter>();
  return std::make_shared<RotatingFile>(RotatingFileOptions{.file_name = config.file_name,
                                                            .max_size_mb = config.max_size,
                                                            .max_backups = config.max_backups,
                                                            .max_age_days = config.max_age});
}

int LevelOrder(const LogLevel& level) {
  // An empty name marks a level that was never set. Its order would be 0, the same as OFF, so
  // without this rule a default configuration would silence the log instead of using INFO.
  return level.name.empty() ? InfoLevel().order : level.order;
}

}  // namespace

Log::Log(Config config, std::string host_name)
    : config_(std::move(config)), host_name_(std::move(host_name)) {
  level_order_ = LevelOrder(config_.level);
}

std::shared_ptr<Writer> Log::GetWriter() const {
  std::lock_guard lock(mutex_);
  return writer_;
}

LogLevel Log::Level() const {
  std::lock_guard lock(mutex_);
  return config_.level.name.empty() ? InfoLevel() : config_.level;
}

void Log::SetWriter(std::shared_ptr<Writer> writer) {
  std::lock_guard lock(mutex_);
  if (writer_) (void)writer_->Close();  // the old output's failure has nowhere to go
  // A null writer turns into a discarding one, so `writer_` is set after this call and later lines
  // are swallowed quietly. The explicit shared_ptr gives both branches a common type.
  writer_ = writer ? std::make_shared<UnclosedWriter>(std::move(writer))
                   : std::shared_ptr<Writer>(std::make_shared<DiscardWriter>());
}

// With INFO (40) set, ERROR (20) passes and DEBUG (50) does not. OFF is 0, below FATAL (10), so it
// stops that too. WriteLine does not repeat this test.
bool Log::Enabled(const LogLevel& level) const { return level_order_ >= level.order; }

void Log::SetupOutput() {
  std::lock_guard lock(mutex_);
  ReplaceOutput();
}

void Log::Reconfigure(Config config) {
  std::lock_guard lock(mutex_);  // lines see either the old settings or the new ones, whole
  config_ = std::move(config);
  level_order_ = LevelOrder(config_.level);
  ReplaceOutput();
}

// Takes no lock itself; SetupOutput and Reconfigure call it with `mutex_` held. Defaults are
// written into `config_` before the writer is built from it, so the service name read by WriteLine
// is filled in as well.
void Log::ReplaceOutput() {
  if (writer_) (void)writer_->Close();  // a failed close must not keep the new output from starting
  ApplyDefaults(config_);
  writer_ = NewWriter(config_);
}

void Log::WriteLine(const LogLevel& level, std::string_view tx, const std::source_location& at,
                    std::string_view code, const std::string& message) {
  // The copied pointer keeps the writer alive if another thread replaces the output meanwhile, and
  // the lock is not held during formatting and the write, so slow output does not block changes of
  // the settings.
  std::shared_ptr<Writer> writer;
  std::string service;
  {
    std::lock_guard lock(mutex_);
    writer = writer_;
    service = config_.service_name;
  }
  if (!writer) return;
  // Only ERROR and FATAL lines show the code; for other levels a code passed in is ignored.
  const bool coded = level == ErrorLevel() || level == FatalLevel();
  const std::string line = FormatLine({.time = NowUTC(),
                                       .host = host_name_,
                                       .service = service,
                                       .tx = tx,
                                       .at = at,
                                       .level = &level,
                                       .has_code = coded,
                                       .code = code,
                                       .message = message});
  (void)writer->Write(line);  // a lost line cannot be reported anywhere better
}

}  // namespace pavlet::logger
