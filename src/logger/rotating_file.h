// A log file that is moved aside when it reaches its size limit. Moved-aside ("rotated") files
// are named "<name>-<UTC 2006-01-02T15-04-05.000><extension>" in the same folder, compressed with
// gzip, and removed once there are more than the kept number or they are too old.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/timeutil.h"
#include "logger/logger.h"

namespace pavlet::logger {

struct RotatingFileOptions {
  std::string file_name{};
  std::int64_t max_size_mb = 20;  // the file never grows past this many megabytes
  std::int64_t max_backups = 5;   // rotated files kept, newest first
  std::int64_t max_age_days = 30;
  bool compress = true;
  std::function<Time()> now = NowUTC;  // rotation time stamps
};

// Safe for use from several threads: each Write is appended whole, never interleaved.
class RotatingFile : public Writer {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Opens the file on first use. Refuses a write larger than the size limit with "write length
  // %d exceeds maximum file size %d"; rotates first when the write would pass the limit.
  Error Write(std::string_view bytes) override;
  // Closes the file; a later write opens it again.
  Error Close() override;

 private:
  Error OpenOrCreate(std::size_t incoming);
  Error Rotate();
  void CloseFile();

  RotatingFileOptions options_;
  std::mutex mutex_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace pavlet::logger
