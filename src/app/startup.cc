#include "app/startup.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "app/app.h"
#include "app/clar.h"
#include "app/config_check.h"
#include "app/installer_guard.h"
#include "common/files.h"
#include "common/format.h"
#include "config/config.h"
#include "handler/handler.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

// Fatal start-up texts are the only thing besides the response that reaches standard output.
template <typename... A>
void PrintFatal(std::string_view format, const A&... args) {
  std::cout << Sprintf(format, args...);
  std::cout.flush();
}

logger::Config LogConfig(const std::string& log_file, std::int64_t max_size,
                         std::int64_t max_backups, logger::LogLevel level) {
  logger::Config config;
  config.FileName = log_file;
  config.MaxSize = max_size;
  config.MaxBackups = max_backups;
  config.ServiceName = kServiceName;
  config.Level = std::move(level);
  config.Destination = logger::FileDestination();
  return config;
}

Result<std::string> AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return {CleanPath(path), Error()};
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {{}, Errorf("getwd: %s", ErrnoText(errno))};
  return {CleanPath(std::string(cwd) + "/" + path), Error()};
}

}  // namespace

Result<std::string> InitialLogFilePath(const std::vector<std::string>& args) {
  auto folder = AbsolutePath(DirectoryOf(args.empty() ? std::string() : args[0]));
  if (!folder.ok()) return folder;
  if (args.size() >= 3) return {args[2], Error()};
  return {CleanPath(folder.value + "/" + kDefaultLogFile), Error()};
}

Error CreateInitialLogger(const std::string& log_file) {
  return logger::Create(LogConfig(log_file, 10, 1, logger::InfoLevel())).err;
}

Error UpdateLogger(const PluginConfig& config, const std::string& log_file) {
  return logger::Update(LogConfig(log_file, config.MaxLogFileSizeInMB, config.OldLogFileToKeep,
                                  config.LogLevel))
      .err;
}

int RunPlugin(const std::vector<std::string>& args, const std::string& log_file) {
  ServiceInit& service_init = GetServiceInit();
  service_init.SetupOsArgs(kDefaultConfigFile, kDefaultLogFile, args, 1, 2);
  std::shared_ptr<PluginConfig> config = CurrentConfig();
  if (!config) {
    auto read = ReadConfigFromJSON(service_init.GetConfigPath());
    if (!read.ok()) {
      PrintFatal("error while reading config: %s", read.err);
      return 1;
    }
    config = read.value;
  }
  if (Error err = UpdateLogger(*config, log_file)) {
    PrintFatal("error while initializing a logger: %s", err);
    return 1;
  }
  auto log = logger::Get();
  if (IsProcessRunningByName(InstallerProcessNames())) {
    log->Error(kPluginTag, "Installation-In-Progress", "Ostrel installation Process in progress");
    return 1;
  }
  log->Info(kPluginTag, "Starting %s", kServiceName);
  if (Error err = GetHandler()->StartProcess()) {
    log->Error(kPluginTag, "Response-Failure", "Error while sending response %s:", err);
  }
  return 0;
}

int Start(const std::vector<std::string>& args) {
  // An agent that stops reading must not kill the process: the failed write comes back as an
  // error value and is logged.
  std::signal(SIGPIPE, SIG_IGN);
  // The operator's check writes no log, so it comes before the log is set up.
  if (auto checked = app::CheckedConfigPath(args)) {
    return app::RunConfigCheck(checked->empty() ? kDefaultConfigFile : *checked, std::cout);
  }
  auto log_file = InitialLogFilePath(args);
  if (!log_file.ok()) {
    logger::Get()->Fatal(kPluginTag, "",
                         "PavletFilePathError: Retrieval of absolute file path failed for %s; "
                         "Error: %v",
                         args.empty() ? std::string() : args[0], log_file.err);
    return 1;
  }
  if (Error err = CreateInitialLogger(log_file.value)) {
    PrintFatal("error while initializing a logger: %s", err);
    return 1;
  }
  int status = 0;
  Error err = app::Create(
      [&](const std::vector<std::string>&) {
        status = RunPlugin(args, log_file.value);
        return Error();
      },
      args);
  if (err) logger::Get()->Error(kPluginTag, "Request-Error", "Unable to process Request %+v", err);
  return status;
}

}  // namespace pavlet
