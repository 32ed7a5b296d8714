// Start-up of the plug-in process: the log file first, then the command line, the
// configuration, the re-configured log, the installer guard, and the one request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/error.h"
#include "config/plugin_config.h"
#include "logger/logger.h"

namespace pavlet {

inline constexpr char kPluginTag[] = "pavlet-plugin";    // transaction ID of start-up lines
inline constexpr char kServiceName[] = "PAVLET-PLUGIN";  // service name of every log line
inline constexpr char kDefaultConfigFile[] = "pavlet_agent_plugin_cfg.json";
inline constexpr char kDefaultLogFile[] = "pavlet_agent_plugin.log";

// Sets every signal the agent left ignored back to its default and unblocks all: what the agent
// set must not reach the programs the plug-in runs, nor hide how they ended (an ignored SIGCHLD
// makes a finished child unwaitable).
void RestoreDefaultSignals();

// Runs the process over its arguments (the program path first) and returns the exit status:
// 1 when the log, the configuration or the installer guard stops it, else 0. Standard output
// receives the response, the command line's own texts, or the text of a fatal failure.
// "--check [configuration file]" runs only the configuration check: its lines on standard
// output, status 1 when it finds an error.
int Start(const std::vector<std::string>& args);

// The log file of the process: the log file argument as it is, even empty; without one, the
// default file in the program's folder made absolute.
Result<std::string> InitialLogFilePath(const app::CommandLine& command_line);

// The "unsafe path ..." error when the log file (or, for an empty name, the logger's default
// file) would be written in a folder, or through a link, that another user could have changed.
Error CheckLogPlace(const std::string& log_file);

// Creates the process's logger on `log_file` with the fixed start-up settings. The logger is
// also registered process-wide, where a line logged before it exists finds the default one.
Result<std::shared_ptr<logger::Log>> CreateInitialLogger(const std::string& log_file);

// Re-configures the process's logger with the size, backups and level of `config`.
Error UpdateLogger(const PluginConfig& config, const std::string& log_file);

// Steps after the command line: reads the configuration, re-configures `log`, builds the
// plug-in's objects, checks for a running installer and serves the request. Returns the exit
// status.
int RunPlugin(const app::CommandLine& command_line, const std::string& log_file,
              std::shared_ptr<logger::Log> log);

}  // namespace pavlet
