/*
 * Cleans slash-separated paths as text alone, without asking the file system, so links are not
 * resolved. DirectoryOf cuts after the last slash and leaves the rest to CleanPath, which keeps a
 * stack of surviving elements.
 */
#include "app/paths.h"

#include <cstddef>

namespace pavlet {

std::string DirectoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return CleanPath(slash == std::string_view::npos ? std::string_view()
                                                   : path.substr(0, slash + 1));
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view element = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    // A ".." cancels a kept name but not a kept "..": "a/../../p" drops "a", keeps the second ".."
    // and gives "../p".
    if (element == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (element != ".." || !rooted) {
      kept.push_back(element);  // ".." above the root stays the root
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace pavlet
