// The process's command line, read once where its flags end: the configuration check, the
// command-line application, the log file and the configuration file of a request all read this
// one record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pavlet::app {

struct CommandLine {
  std::string program;  // argument 0; empty when there is none
  // The flags before the first other argument ("--" ends them and is dropped), written with one
  // dash for a single letter and two for a name, whatever the caller wrote.
  std::vector<std::string> flags;
  std::vector<std::string> rest;  // from the first argument that is not a flag

  // Whether every flag (and there is one) is "--check": the configuration check runs before
  // anything else, the log included. Mixed with other flags, "--check" is left to the
  // application, whose help names it.
  bool CheckOnly() const;
  // Whether the flags are "--status", with "--json" or not: the status report runs before
  // anything else, the log included.
  bool StatusOnly() const;
  bool Json() const;
  // Why the commands given do not go together ("--json" without "--status"; two of "--check",
  // "--status", "--version" and "--help", flags or command words): a usage error that stops the
  // process before anything is read. Empty when they do.
  std::string UsageProblem() const;
  // The configuration file: the first argument after the flags when it is there and not empty,
  // else `default_file`.
  std::string ConfigFile(std::string_view default_file) const;
  // Whether a log file argument (the second after the flags, even empty) was given.
  bool HasLogFile() const { return rest.size() >= 2; }
  const std::string& LogFile() const { return rest.at(1); }
};

inline constexpr char kCheckFlag[] = "--check";
inline constexpr char kStatusFlag[] = "--status";
inline constexpr char kJsonFlag[] = "--json";

// Reads `args`, the program path first.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace pavlet::app
