/*
 * Takes the process from its arguments to its exit status. Start resets the signals, parses the
 * command line and answers usage problems and the two report commands, which need no log. It then
 * settles the log file, judges its place and creates the logger before app::Create is given
 * RunPlugin as its callback. RunPlugin reads the configuration, applies it to the logger, looks
 * for a running installer and serves the request. The log file path is worked out once and handed
 * to both logger set-ups.
 */
#include "app/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "app/app.h"
#include "app/config_check.h"
#include "app/installer_guard.h"
#include "app/paths.h"
#include "app/status.h"
#include "app/wiring.h"
#include "common/files.h"
#include "common/format.h"
#include "common/trust.h"
#include "config/config.h"
#include "handler/route_handlers.h"
#include "logger/logger.h"
#include "logger/program.h"

namespace pavlet {
namespace {

// Fatal start-up texts are the only thing besides the response that reaches standard output.
template <typename... A>
void PrintFatal(std::string_view format, const A&... args) {
  std::cout << Sprintf(format, args...);
  std::cout.flush();
}

// Both logger set-ups go through here, so they can differ only in size, backups, level and file.
logger::Config LogConfig(const std::string& log_file, std::int64_t max_size,
                         std::int64_t max_backups, logger::LogLevel level) {
  logger::Config config;
  config.file_name = log_file;
  config.max_size = max_size;
  config.max_backups = max_backups;
  config.service_name = kServiceName;
  config.level = std::move(level);
  config.destination = logger::FileDestination();
  return config;
}

Result<std::string> AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  auto cwd = CurrentWorkingFolder();
  if (!cwd.ok()) return cwd;
  // With /srv as the working folder, "bin" becomes "/srv/bin" and "." becomes "/srv".
  return CleanPath(cwd.value() + "/" + path);
}

}  // namespace

Error CheckLogPlace(const std::string& log_file) {
  const std::string file =
      log_file.empty() ? logger::DefaultFileName(logger::ProgramBaseName()) : log_file;
  // A folder that does not exist yet is created, and judged, when the first line is written.
  Error err = CheckReplaceable(file).err();
  // Only the unsafe-path error is passed on; other failures, such as a missing folder, count as no
  // error here.
  return IsUnsafePath(err) ? err : Error();
}

Result<std::string> InitialLogFilePath(const app::CommandLine& command_line) {
  // A bare program name such as "prog" has the folder ".", so its default log lands in the working
  // folder.
  auto folder = AbsolutePath(DirectoryOf(command_line.program));
  if (!folder.ok()) return folder;
  if (command_line.HasLogFile()) return command_line.LogFile();
  return CleanPath(folder.value() + "/" + kDefaultLogFile);
}

Result<std::shared_ptr<logger::Log>> CreateInitialLogger(const std::string& log_file) {
  // A size limit of 10, one backup and the info level hold until UpdateLogger applies the
  // configuration.
  return logger::Create(LogConfig(log_file, 10, 1, logger::InfoLevel()));
}

Error UpdateLogger(const PluginConfig& config, const std::string& log_file) {
  return logger::Update(LogConfig(log_file, config.MaxLogFileSizeInMB, config.OldLogFileToKeep,
                                  config.LogLevel))
      .err();
}

int RunPlugin(const app::CommandLine& command_line, const std::string& log_file,
              std::shared_ptr<logger::Log> log) {
  // The reader logs its own failures to `log`, which is why a logger with fixed settings has to
  // exist before the configuration is known.
  auto read = ReadConfigFromJSON(*log, command_line.ConfigFile(kDefaultConfigFile), kRouteKeys);
  if (!read.ok()) {
    PrintFatal("error while reading config: %s", read.err());
    return 1;
  }
  std::shared_ptr<PluginConfig> config = read.value();
  // The lines logged further down must already obey the configured level, so this precedes the
  // first of them.
  if (Error err = UpdateLogger(*config, log_file)) {
    PrintFatal("error while initializing a logger: %s", err);
    return 1;
  }
  // Checked before the plug-in is built and the request served, so a running installer ends the
  // run without any response.
  if (IsProcessRunningByName(InstallerProcessNames())) {
    log->Error(kPluginTag, "Installation-In-Progress", "Ostrel installation Process in progress");
    return 1;
  }
  log->Info(kPluginTag, "Starting %s", kServiceName);
  auto handler = BuildPlugin(log, config, CurrentWorkingFolder());
  if (Error err = handler->StartProcess()) {
    log->Error(kPluginTag, "Response-Failure", "Error while sending response %s:", err);
  }
  return 0;
}

void RestoreDefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    // Signals that cannot be queried, and those not ignored, are left as they are.
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) continue;
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
  }
  // SIG_SETMASK with an empty set replaces the whole mask, which a process inherits across exec.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int Start(const std::vector<std::string>& args) {
  // This has to come before SIGPIPE is ignored below: in the other order the loop would find
  // SIGPIPE ignored and reset it to its default, which ends the process.
  RestoreDefaultSignals();
  // An agent that stops reading must not kill the process: the failed write comes back as an
  // error value and is logged.
  std::signal(SIGPIPE, SIG_IGN);
  const app::CommandLine command_line = app::ParseCommandLine(args);
  if (const std::string problem = command_line.UsageProblem(); !problem.empty()) {
    std::cerr << "pavlet-plugin: " << problem << " (see pavlet-plugin --help)\n";
    return 2;
  }
  // The operator's check writes no log, so it comes before the log is set up.
  if (command_line.CheckOnly()) {
    return app::RunConfigCheck(command_line.ConfigFile(kDefaultConfigFile), std::cout);
  }
  if (command_line.StatusOnly()) {
    return app::RunStatus(command_line.ConfigFile(kDefaultConfigFile), command_line.Json(),
                          std::cout);
  }
  auto log_file = InitialLogFilePath(command_line);
  if (!log_file.ok()) {
    // No log of its own yet: the line goes to the logger's default file beside the program.
    logger::Get()->Fatal(kPluginTag, "",
                         "PavletFilePathError: Retrieval of absolute file path failed for %s; "
                         "Error: %v",
                         command_line.program, log_file.err());
    return 1;
  }
  // Nothing is logged where another user could have planted a link or swapped the file.
  if (Error err = CheckLogPlace(log_file.value())) {
    PrintFatal("error while initializing a logger: %s", err);
    return 1;
  }
  auto log = CreateInitialLogger(log_file.value());
  if (log.err()) {
    PrintFatal("error while initializing a logger: %s", log.err());
    return 1;
  }
  int status = 0;
  // The callback returns no error and hands its exit status out through `status`. Where it is not
  // run, as for a bad flag, the status stays 0 and the error is only logged.
  Error err = app::Create(
      [&](const std::vector<std::string>&) {
        status = RunPlugin(command_line, log_file.value(), log.value());
        return Error();
      },
      command_line);
  if (err) log.value()->Error(kPluginTag, "Request-Error", "Unable to process Request %+v", err);
  return status;
}

}  // namespace pavlet
