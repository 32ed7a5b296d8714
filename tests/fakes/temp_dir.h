// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` joined to the folder.
  std::string Path(std::string_view name) const;
  // Writes `content` into `name` (parents created) and returns the full path.
  std::string Write(std::string_view name, std::string_view content) const;
  // The same with mode 0600, as a key file must have.
  std::string WritePrivate(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // File names directly inside the folder, sorted.
  std::vector<std::string> List() const;
  // The process's file-creation mask.
  static mode_t Umask();

 private:
  std::string path_;
};

}  // namespace pavlet
