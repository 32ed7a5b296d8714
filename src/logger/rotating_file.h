// A log file that is moved aside when it reaches its size limit. Moved-aside ("rotated") copies
// stay beside it under the names of backup_name.h, are compressed with gzip, and are removed once
// there are more than the kept number or they are older than the kept age.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/timeutil.h"
#include "common/trust.h"
#include "logger/logger.h"

namespace pavlet::logger {

struct RotatingFileOptions {
  std::string file_name{};
  std::int64_t max_size_mb = 20;  // the file never grows past this many megabytes
  std::int64_t max_backups = 5;   // rotated copies kept, newest first
  std::int64_t max_age_days = 30;
  bool compress = true;
  Time (*now)() = NowUTC;  // rotation time stamps and the age of rotated copies
};

// Safe for use from several threads: each Write lands whole, never interleaved with another.
// The file is opened at the first write; a missing file is created with mode 0644 and missing
// folders with 0744, whatever the file-creation mask. The file is written only in a trusted
// folder (common/trust.h), reached through trusted links only, and opened below that folder's
// descriptor without following a link: else the write fails with the "unsafe path ..." error or
// the reason the open failed. A log file of another user or with a second hard link is refused.
class RotatingFile : public Writer {
 public:
  explicit RotatingFile(RotatingFileOptions options);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Refuses a write larger than the size limit with "write length %d exceeds maximum file size
  // %d"; rotates first when the write would take the file past the limit.
  Error Write(std::string_view bytes) override;
  // Closes the file; a later write opens it again.
  Error Close() override;

 private:
  std::int64_t MaxBytes() const;
  Error OpenExistingOrNew(std::size_t incoming);
  // `dir` is the log's checked folder.
  Error OpenNew(int dir);
  Error Rotate();
  Error Rotate(const CheckedFolder& folder);
  Error WriteAll(std::string_view bytes);
  void CloseFile();
  std::string FreeBackupName(int dir) const;
  // Compresses rotated copies and removes the ones beyond the kept number and age; only below
  // the checked folder's descriptor, and only the copies the plug-in may have made.
  void TidyBackups(const CheckedFolder& folder) const;

  RotatingFileOptions options_;
  std::mutex mutex_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace pavlet::logger
