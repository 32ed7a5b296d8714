/*
 * Keeps a logger's output in memory: the CaptureLog constructor builds a logger that writes to a
 * CapturingWriter, whose entries Contains and Dump then search or join.
 */
#include "fakes/capture_log.h"

namespace pavlet {

Error CapturingWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(bytes);
  return Error();
}

std::vector<std::string> CapturingWriter::Lines() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, so callers can walk it while other threads log.
  return lines_;
}

CaptureLog::CaptureLog(const logger::LogLevel& level)
    : writer(std::make_shared<CapturingWriter>()) {
  logger::Config config;
  config.name = "capture";
  config.service_name = "PAVLET-PLUGIN";
  config.level = level;
  config.destination = logger::DiscardDestination();
  log = std::make_shared<logger::Log>(config, "testhost");
  log->SetupOutput();
  log->SetWriter(writer);
}

bool CaptureLog::Contains(std::string_view piece) const {
  for (const auto& line : Lines()) {
    // Text spread over two writes is not found.
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

std::string CaptureLog::Dump() const {
  std::string all;
  for (const auto& line : Lines()) all += line;
  return all;
}

}  // namespace pavlet
