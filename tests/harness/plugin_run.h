// Runs the built plug-in as the agent does: a configuration file and a log file on the command
// line, one request on standard input, the response read from standard output.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pavlet {

struct PluginRun {
  int status = -1;  // exit status; -1 when it did not exit by itself in time
  std::string out;  // standard output: the response
  std::string err;  // standard error
  std::string log;  // the text of the log file after the run
};

// Writes `config` to "<files_dir>/pavlet_agent_plugin_cfg.json", starts the plug-in in `cwd`
// with that file and "<files_dir>/pavlet_agent_plugin.log", writes `request` to its standard
// input and closes it, and collects everything until it ends. Proxy variables are taken out of
// its environment, so outbound requests go straight to the loopback stand-ins. A run that takes
// longer than a minute is killed. A log that holds a secret of the run (see log_secrets.h)
// fails the test. `program` is the executable to run, the built one by default; `before_exec`
// runs in the child just before it starts; `variables` ("NAME=value") are added to its
// environment, proxy variables included.
PluginRun RunPlugin(const std::string& files_dir, const std::string& config,
                    const std::string& request, const std::string& cwd,
                    const std::string& program = PAVLET_PLUGIN_EXE,
                    std::function<void()> before_exec = {},
                    const std::vector<std::string>& variables = {});

}  // namespace pavlet
