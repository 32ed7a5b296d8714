// A logger whose lines are kept in memory, for tests that check what was logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.h"

namespace pavlet {

class CapturingWriter final : public logger::Writer {
 public:
  Error Write(std::string_view bytes) override;
  Error Close() override { return Error(); }
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct CaptureLog {
  // A logger at `level` (TRACE shows everything) writing into `writer`.
  explicit CaptureLog(const logger::LogLevel& level = logger::TraceLevel());

  std::vector<std::string> Lines() const { return writer->Lines(); }
  // Whether some line contains `piece`.
  bool Contains(std::string_view piece) const;
  // All lines joined, for failure messages.
  std::string Dump() const;

  std::shared_ptr<CapturingWriter> writer;
  std::shared_ptr<logger::Log> log;
};

}  // namespace pavlet
