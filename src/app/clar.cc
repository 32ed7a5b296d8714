/*
 * Works out the configuration path, the log path and the program's folder from the arguments, and
 * keeps them behind one mutex. SetupOsArgs replaces them under the lock, and the getters return
 * copies, so no reference to the guarded strings gets out. DirectoryOf cuts off the last element
 * and leaves the rest to CleanPath, which works on the text alone and does not look at the file
 * system.
 */
#include "app/clar.h"

#include <cstddef>

namespace pavlet {
namespace {

// The argument at `index`, or the empty text when there is none.
std::string ArgumentAt(const std::vector<std::string>& args, int index) {
  // An index outside the list gives the same result as an empty argument, so SetupOsArgs keeps the
  // default in both cases.
  if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return {};
  return args[static_cast<std::size_t>(index)];
}

}  // namespace

void ServiceInit::SetupOsArgs(std::string default_config, std::string default_log,
                              const std::vector<std::string>& args, int config_index,
                              int log_index) {
  std::lock_guard lock(mutex_);
  config_file_path_ = std::move(default_config);
  log_file_path_ = std::move(default_log);
  config_index_ = config_index;
  log_index_ = log_index;
  if (std::string config = ArgumentAt(args, config_index); !config.empty()) {
    config_file_path_ = std::move(config);
  }
  if (std::string log = ArgumentAt(args, log_index); !log.empty()) {
    log_file_path_ = std::move(log);
  }
  // With no usable argument 0 the folder keeps its previous value, whereas the two file paths
  // restart from the defaults on each call.
  if (!args.empty() && !args[0].empty()) executable_path_ = DirectoryOf(args[0]);
}

std::string ServiceInit::GetConfigPath() const {
  std::lock_guard lock(mutex_);
  return config_file_path_;
}

std::string ServiceInit::GetLogFilePath() const {
  std::lock_guard lock(mutex_);
  return log_file_path_;
}

std::string ServiceInit::GetExecutablePath() const {
  std::lock_guard lock(mutex_);
  return executable_path_;
}

std::string DirectoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  // The slash stays in the cut: "/prog" must leave "/", since an empty text would clean to ".".
  return CleanPath(slash == std::string_view::npos ? std::string_view()
                                                   : path.substr(0, slash + 1));
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  // These views point into the caller's text, which is only read until the result is built.
  std::vector<std::string_view> kept;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view element = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    // A ".." cancels a name but not another "..", so "a/../../p" becomes "../p".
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
