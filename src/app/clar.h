// The service-init record: where the configuration file, the log file and the program are, as
// the command line gives them.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pavlet {

class ServiceInit {
 public:
  // Stores the defaults and indexes, then takes a non-empty argument at `config_index` as the
  // configuration path and one at `log_index` as the log path; the program's folder is the
  // folder of a non-empty argument 0.
  void SetupOsArgs(std::string default_config, std::string default_log,
                   const std::vector<std::string>& args, int config_index, int log_index);

  std::string GetConfigPath() const;
  std::string GetLogFilePath() const;
  std::string GetExecutablePath() const;

 private:
  mutable std::mutex mutex_;
  std::string config_file_path_;
  int config_index_ = 0;
  std::string log_file_path_;
  int log_index_ = 0;
  std::string executable_path_;
};

// The folder part of `path` with the last element removed and the rest cleaned lexically:
// "a/b/c" gives "a/b", "prog" gives ".", "/prog" gives "/".
std::string DirectoryOf(std::string_view path);

// `path` cleaned lexically: repeated "/", "." elements and ".." after a name are removed, a
// trailing "/" is dropped (except for the root), and the empty path becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace pavlet
