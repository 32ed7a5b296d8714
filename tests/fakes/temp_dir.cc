/*
 * Creates a uniquely named folder under the system's temporary directory and deletes the whole
 * tree in the destructor. The file helpers resolve their names through Path, so tests pass names
 * relative to the folder.
 */
#include "fakes/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pavlet {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pavlet-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable string; path_ then takes the
  // finished name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  std::string full = Path(name);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::WritePrivate(std::string_view name, std::string_view content) const {
  std::string full = Write(name, content);
  std::filesystem::permissions(
      full, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return full;
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempDir::Exists(std::string_view name) const {
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(Path(name)));
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t TempDir::Umask() {
  // umask can only be read by setting it, so the old mask is put straight back.
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace pavlet
