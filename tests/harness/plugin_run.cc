/*
 * Runs one child process from start to end and gathers what it leaves behind. RunPlugin writes the
 * configuration, takes the guard lock, lets RunChild feed the request and collect both outputs,
 * and reads the log only once the child is done. The secret check works on the same configuration
 * and request the child was given.
 */
#include "harness/plugin_run.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "harness/child_process.h"
#include "harness/installer_guard_lock.h"
#include "harness/log_secrets.h"

namespace pavlet {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The "=" belongs to the compared text, so "http_proxy=x" matches but "http_proxy_x=1" does not.
bool IsProxyVariable(const char* entry) {
  static constexpr const char* kNames[] = {
      "http_proxy=", "https_proxy=", "all_proxy=", "no_proxy=",
      "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "NO_PROXY="};
  for (const char* name : kNames) {
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  }
  return false;
}

}  // namespace

PluginRun RunPlugin(const std::string& files_dir, const std::string& config,
                    const std::string& request, const std::string& cwd, const std::string& program,
                    std::function<void()> before_exec, const std::vector<std::string>& variables) {
  const std::string config_path = files_dir + "/pavlet_agent_plugin_cfg.json";
  const std::string log_path = files_dir + "/pavlet_agent_plugin.log";
  std::ofstream(config_path, std::ios::binary | std::ios::trunc) << config;
  // Taken before the child starts and held until this function returns.
  InstallerGuardLock lock(InstallerGuardLock::Mode::kShared);

  ChildOptions options;
  options.cwd = cwd;
  options.input = request;
  options.drop_variable = IsProxyVariable;
  options.before_exec = std::move(before_exec);
  options.add_variables = variables;
  ChildRun child = RunChild({program, config_path, log_path}, options);
  PluginRun run;
  run.status = child.status;
  run.out = std::move(child.out);
  run.err = std::move(child.err);
  run.log = ReadFile(log_path);
  ExpectNoSecretsIn(run.log, RunSecrets(config, request));
  return run;
}

}  // namespace pavlet
