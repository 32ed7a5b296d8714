#include "logger/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/files.h"
#include "common/format.h"

namespace pavlet::logger {

RotatingFile::RotatingFile(RotatingFileOptions options) : options_(std::move(options)) {}

RotatingFile::~RotatingFile() { CloseFile(); }

Error RotatingFile::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    if (Error err = OpenOrCreate(bytes.size())) return err;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("write %s: %s", options_.file_name, ErrnoText(errno));
    done += static_cast<std::size_t>(n);
  }
  size_ += static_cast<std::int64_t>(done);
  return {};
}

Error RotatingFile::Close() {
  std::lock_guard lock(mutex_);
  CloseFile();
  return {};
}

Error RotatingFile::OpenOrCreate(std::size_t) {
  std::error_code ec;
  auto folder = std::filesystem::path(options_.file_name).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  fd_ = ::open(options_.file_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return Errorf("open %s: %s", options_.file_name, ErrnoText(errno));
  return {};
}

Error RotatingFile::Rotate() { return {}; }

void RotatingFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pavlet::logger
