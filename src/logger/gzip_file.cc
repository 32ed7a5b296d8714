/*
 * Replaces a rotated log file with a gzip copy. The source is opened and checked through its
 * descriptor, then streamed through zlib into a randomly named temporary file, which gets its
 * mode, is synced and is renamed to the final name. The source is removed last, so its data stays
 * available until the compressed copy is in place. File names are resolved relative to the folder
 * descriptor; the longer paths serve error texts.
 */
#include "logger/gzip_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "common/descriptor.h"
#include "common/files.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/trust.h"

namespace pavlet::logger {
namespace {

constexpr int kNameTries = 16;

// zlib's functions, bound on the first rotation (see common/system_library.h): most runs rotate
// nothing.
struct Zlib {
  decltype(&::gzdopen) dopen = nullptr;
  decltype(&::gzwrite) write = nullptr;
  decltype(&::gzclose) close = nullptr;
};

Result<const Zlib*> LoadZlib() {
  static Zlib zlib;
  // Static initialisation runs the binding once, even with concurrent callers, and its outcome is
  // kept: after a failure later calls return the same error without another try.
  static const Error err = BindSystemLibrary(
      "libz.so.1",
      {Bind("gzdopen", zlib.dopen), Bind("gzwrite", zlib.write), Bind("gzclose", zlib.close)});
  if (err) return err;
  return &zlib;
}

// Streams `in` through gzip into `out`; `out` stays open.
Error Deflate(int in, const std::string& source, int out, const std::string& target) {
  auto loaded = LoadZlib();
  if (!loaded.ok()) return Errorf("compress %s: %v", target, loaded.err());
  const Zlib& zlib = *loaded.value();
  // gzclose closes the descriptor that zlib was given. The duplicate takes that close, so the
  // caller can still set the mode and sync through `out`.
  gzFile gz = zlib.dopen(::dup(out), "wb");
  if (gz == nullptr) return Errorf("compress %s: cannot start", target);
  std::array<char, 64 * 1024> buffer;
  Error err;
  while (!err) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal is repeated; it is neither an error nor the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = Errorf("read %s: %s", source, ErrnoText(errno));
    if (n <= 0) break;
    // gzwrite returns the count of uncompressed bytes it took, 0 on error, so anything but `n` is
    // a failure.
    if (zlib.write(gz, buffer.data(), static_cast<unsigned>(n)) != n) {
      err = Errorf("compress %s: write failed", target);
    }
  }
  // Closing writes the data zlib still buffers and the gzip trailer, so its result decides success
  // as well. An earlier error is kept because it names the first cause.
  if (zlib.close(gz) != Z_OK && !err) err = Errorf("compress %s: write failed", target);
  return err;
}

// A new private file beside the target: only this process can have opened it.
Result<Descriptor> CreateTemporary(int folder, const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
      return Errorf("create %s: %s", target, ErrnoText(errno));
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%016" PRIx64, random);
    temp = target + suffix;
    Descriptor fd(
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return fd;
    // Only a name already taken is worth another random suffix; other errors end the attempt at
    // once.
    if (errno != EEXIST) return Errorf("create %s: %s", temp, ErrnoText(errno));
  }
  return Errorf("create %s: %s", target, ErrnoText(EEXIST));
}

Error WriteCompressed(int folder, int in, const std::string& source, mode_t mode,
                      const std::string& target) {
  std::string temp;
  auto out = CreateTemporary(folder, target, temp);
  if (!out.ok()) return out.err();
  const int fd = out.value().get();
  // The steps depend on their order: content, mode and sync come before the rename, so the final
  // name never shows a half-written file. Once one step fails the later ones are skipped and the
  // temporary file is unlinked.
  Error err = Deflate(in, source, fd, temp);
  if (!err) {
    if (Error plain = SetPlainMode(fd, mode)) err = Errorf("chmod %s: %v", temp, plain);
  }
  if (!err && ::fsync(fd) != 0) err = Errorf("sync %s: %s", temp, ErrnoText(errno));
  if (!err && ::renameat(folder, temp.c_str(), folder, target.c_str()) != 0) {
    err = Errorf("rename %s: %s", temp, ErrnoText(errno));
  }
  if (err) ::unlinkat(folder, temp.c_str(), 0);
  return err;
}

}  // namespace

Error GzipFile(int folder, const std::string& name, const std::string& shown) {
  const std::string path = JoinPath(shown, name);
  // O_NONBLOCK matters if the name turns out to be a FIFO: a blocking open for reading would wait
  // for a writer before the file type could be checked.
  Descriptor in(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return Errorf("open %s: %s", path, ErrnoText(errno));
  struct stat info{};
  // Asks the open descriptor, not the name, so the checks and the mode concern the very file that
  // is read.
  if (::fstat(in.get(), &info) != 0) return Errorf("stat %s: %s", path, ErrnoText(errno));
  if (!S_ISREG(info.st_mode)) return Errorf("open %s: not a regular file", path);
  if (Error err = CheckReplaceableFile(info, path)) return err;
  if (Error err = WriteCompressed(folder, in.get(), path, info.st_mode & 0777, name + ".gz")) {
    return err;
  }
  if (::unlinkat(folder, name.c_str(), 0) != 0) {
    return Errorf("remove %s: %s", path, ErrnoText(errno));
  }
  return {};
}

}  // namespace pavlet::logger
