#include "logger/gzip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/files.h"
#include "common/format.h"

namespace pavlet::logger {
namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error ReadError(const std::string& path, int error_number) {
  return Errorf("read %s: %s", path, ErrnoText(error_number));
}

// Streams `in` through gzip into `out`; `out` stays open.
Error Deflate(int in, const std::string& source, int out, const std::string& target) {
  gzFile gz = gzdopen(::dup(out), "wb");
  if (gz == nullptr) return Errorf("compress %s: cannot start", target);
  std::array<char, 64 * 1024> buffer;
  Error err;
  while (!err) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = ReadError(source, errno);
    if (n <= 0) break;
    if (gzwrite(gz, buffer.data(), static_cast<unsigned>(n)) != n) {
      err = Errorf("compress %s: write failed", target);
    }
  }
  if (gzclose(gz) != Z_OK && !err) err = Errorf("compress %s: write failed", target);
  return err;
}

Error WriteCompressed(int in, const std::string& source, mode_t mode, const std::string& target) {
  std::string temp = target + ".tmpXXXXXX";
  FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return Errorf("create %s: %s", temp, ErrnoText(errno));
  Error err = Deflate(in, source, out.get(), temp);
  if (!err && ::fchmod(out.get(), mode) != 0) err = Errorf("chmod %s: %s", temp, ErrnoText(errno));
  if (!err && ::fsync(out.get()) != 0) err = Errorf("sync %s: %s", temp, ErrnoText(errno));
  if (!err && std::rename(temp.c_str(), target.c_str()) != 0) {
    err = Errorf("rename %s: %s", temp, ErrnoText(errno));
  }
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace

Error GzipFile(const std::string& source) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Errorf("open %s: %s", source, ErrnoText(errno));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return Errorf("stat %s: %s", source, ErrnoText(errno));
  if (Error err = WriteCompressed(in.get(), source, info.st_mode & 07777, source + ".gz")) {
    return err;
  }
  if (::unlink(source.c_str()) != 0) return Errorf("remove %s: %s", source, ErrnoText(errno));
  return {};
}

}  // namespace pavlet::logger
