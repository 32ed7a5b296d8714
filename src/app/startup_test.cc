// Runs the built executable as the agent does: arguments, standard input, standard output and
// the exit status.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "common/json_decode.h"
#include "fakes/cannot_run.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"
#include "harness/installer_guard_lock.h"
#include "harness/private_opt.h"

namespace pavlet {
namespace {

// Runs `argv` in `cwd` with nothing on standard input.
ChildRun RunUnlocked(const std::vector<std::string>& argv, const std::string& cwd) {
  ChildOptions options;
  options.cwd = cwd;
  return RunChild(argv, options);
}

// As RunUnlocked, holding the installer guard lock shared (see installer_guard_lock.h).
ChildRun RunInFolder(const std::vector<std::string>& argv, const std::string& cwd) {
  InstallerGuardLock lock(InstallerGuardLock::Mode::kShared);
  return RunUnlocked(argv, cwd);
}

// A copy of the executable in its own folder, so that default log files land in the test's
// folder rather than the build folder.
std::string CopyProgram(const TempDir& dir) {
  std::filesystem::create_directories(dir.Path("bin"));
  const std::string copy = dir.Path("bin/pavlet-plugin");
  std::filesystem::copy_file(PAVLET_PLUGIN_EXE, copy);
  return copy;
}

std::string Config(std::string_view level) {
  return std::string(
             R"({"pluginPath": {"installOstrel": "/pavlet/installOstrel"}, "logLevel": ")") +
         std::string(level) + R"(", "maxLogFileSizeInMB": 0, "oldLogFileToKeep": 0})";
}

TEST(StartupTest, VersionPrintsCompactJSONWithoutReadingAnything) {
  TempDir dir;  // no configuration here
  ChildRun got = RunInFolder({PAVLET_PLUGIN_EXE, "Version"}, dir.path());
  EXPECT_EQ(got.status, 0);
  ASSERT_FALSE(got.out.empty());
  EXPECT_NE(got.out.back(), '\n');
  auto json = ParseFirstJSONValue(got.out);
  ASSERT_TRUE(json.ok()) << got.out;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.value().items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "file_version", "product_version", "lastModifiedOn",
                                      "build_sha", "compiled_on", "running_since"}));
  const Json& v = json.value();
  EXPECT_EQ(v["name"], "platform-pavlet-plugin.exe");
  EXPECT_EQ(v["file_version"], PAVLET_PROJECT_VERSION ".0");
  EXPECT_EQ(v["product_version"], PAVLET_PROJECT_VERSION);
  EXPECT_EQ(v["lastModifiedOn"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(std::regex_match(v["build_sha"].get<std::string>(), std::regex("[0-9a-f]{40}")));
  EXPECT_TRUE(std::regex_match(v["compiled_on"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_TRUE(
      std::regex_match(v["running_since"].get<std::string>(),
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d))")));
  EXPECT_TRUE(dir.List().empty());
}

TEST(StartupTest, VersionFlagPrintsNameAndVersion) {
  TempDir dir;
  ChildRun got = RunInFolder({PAVLET_PLUGIN_EXE, "--version"}, dir.path());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "platform-pavlet-plugin.exe version " PAVLET_PROJECT_VERSION "\n");
}

TEST(StartupTest, MissingConfigurationStopsWithStatusOne) {
  TempDir dir;
  const std::string program = CopyProgram(dir);
  const std::string missing = dir.Path("missing.json");
  ChildRun got = RunInFolder({program, missing, dir.Path("plugin.log")}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "error while reading config: open " + missing + ": no such file or directory");
  EXPECT_NE(dir.Read("plugin.log").find("Unable-To-Parse-Data"), std::string::npos);

  // Without arguments: the default file in the working folder, the log beside the program.
  got = RunInFolder({program}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out,
            "error while reading config: open pavlet_agent_plugin_cfg.json: no such file or "
            "directory");
  EXPECT_TRUE(dir.Exists("bin/pavlet_agent_plugin.log"));
}

TEST(StartupTest, BadFlagIsIncorrectUsageWithStatusZero) {
  TempDir dir;
  ChildRun got = RunInFolder({CopyProgram(dir), "-x"}, dir.path());
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(got.out.starts_with("Incorrect Usage. ")) << got.out;
  EXPECT_NE(got.out.find("show help"), std::string::npos) << got.out;
  EXPECT_NE(dir.Read("bin/pavlet_agent_plugin.log")
                .find("ERROR  Request-Error Unable to process Request"),
            std::string::npos);
}

TEST(StartupTest, LogGoesWhereTheArgumentsSay) {
  TempDir dir;
  const std::string program = CopyProgram(dir);
  const std::string cfg = dir.Write("cfg.json", Config("debug"));
  struct Case {
    std::vector<std::string> args;
    std::string log;  // relative to the test folder
  } cases[] = {
      {{program, cfg, dir.Path("given.log")}, "given.log"},
      {{program, cfg}, "bin/pavlet_agent_plugin.log"},
      {{program, cfg, ""}, "bin/pavlet-plugin.log"},  // the logger's own default file
  };
  for (const auto& c : cases) {
    RunInFolder(c.args, dir.path());
    const std::string log = dir.Read(c.log);
    EXPECT_NE(log.find("pavlet-plugin app/startup.cc"), std::string::npos) << c.log << ":\n" << log;
    EXPECT_NE(log.find("INFO   Starting PAVLET-PLUGIN"), std::string::npos) << c.log;
  }
}

TEST(StartupTest, ConfiguredLevelAppliesAfterTheConfigurationIsRead) {
  TempDir dir;
  const std::string cfg = dir.Write("cfg.json", Config("ERROR"));
  RunInFolder({PAVLET_PLUGIN_EXE, cfg, dir.Path("plugin.log")}, dir.path());
  EXPECT_EQ(dir.Read("plugin.log").find("Starting PAVLET-PLUGIN"), std::string::npos);
}

// An agent that stops reading: the failed write is logged and the process still ends with 0.
TEST(StartupTest, ClosedResponseStreamIsLoggedNotFatal) {
  TempDir dir;
  const std::string cfg = dir.Write("cfg.json", Config("INFO"));
  const std::string log = dir.Path("plugin.log");
  InstallerGuardLock lock(InstallerGuardLock::Mode::kShared);
  ChildOptions options;
  options.unread_output = true;  // nobody reads
  ChildRun got = RunChild({PAVLET_PLUGIN_EXE, cfg, log}, options);
  ASSERT_EQ(got.signal, 0) << "ended by signal " << got.signal;
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(dir.Read("plugin.log").find("ERROR  Response-Failure Error while sending response"),
            std::string::npos)
      << dir.Read("plugin.log");
}

// The installer guard, against a real process. Both run in a PID namespace of their own with
// its own process list; the namespace ends, killing the stand-in, when the plug-in exits. The
// machine's process list still shows the stand-in, so other tests that run the plug-in wait.
// The namespace also gets an empty tmpfs on /opt: an install the guard failed to stop would take
// the task lock and look for the move record there.
TEST(StartupTest, RunningInstallerStopsThePlugin) {
  if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to own an installer's file");
  if (RunInFolder({"/usr/bin/unshare", "-pf", "/bin/true"}, "/").status != 0) {
    PAVLET_CANNOT_RUN("PID namespaces are not available here");
  }
  InstallerGuardLock lock(InstallerGuardLock::Mode::kExclusive);
  // Anyone can start a program with an installer's name: only root's file, run by root (or the
  // plug-in's own user), counts. The unprivileged case runs the stand-in as nobody; the link case
  // starts another program under the installer's name.
  struct Case {
    const char* as;  // the command that starts the stand-in installer
    bool link;       // the installer's name is a link to /bin/sleep, not a copy of it
    int status;
  } cases[] = {{"", false, 1},
               {"", true, 0},
               {"setpriv --reuid=65534 --regid=65534 --clear-groups", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.as) + (c.link ? " (link)" : ""));
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the stand-in's user must reach it
    const std::string installer = dir.Path("xIRSETUPx");
    if (c.link) {
      std::filesystem::create_symlink("/bin/sleep", installer);
    } else {
      std::filesystem::copy_file("/bin/sleep", installer);
    }
    const std::string cfg = dir.Write("cfg.json", Config("INFO"));
    // An install without any INI copy calls out: when the guard lets it through, it fails to
    // reach the agent's service and answers that.
    const std::string request =
        dir.Write("request.http",
                  "POST /pavlet/installOstrel HTTP/1.1\r\nHost: localhost\r\n"
                  "Orvanta-Platform-Agent-Service-Url: http://127.0.0.1:9/agent\r\nContent-Length: "
                  "0\r\n\r\n");
    // The namespace's own process list on /proc, as `unshare --mount-proc` mounts it, but also
    // where / is no mount point (in a chroot).
    const std::string script =
        PrivateMountsLines({"/opt"}) +
        "mount -t proc proc /proc || exit 125\n"
        "mount -t tmpfs -o mode=0755 tmpfs /opt || exit 125; " +
        std::string(c.as) +
        " \"$1\" 30 & while ! grep -q xIRSETUPx /proc/$!/comm 2>/dev/null; do :; done; "
        "request=$2; shift 2; exec \"$@\" <\"$request\"";
    ChildRun got = RunUnlocked(
        {"/usr/bin/unshare", "-pf", "--mount", "--propagation", "unchanged", "/bin/sh", "-c",
         script, "sh", installer, request, PAVLET_PLUGIN_EXE, cfg, dir.Path("plugin.log")},
        dir.path());
    EXPECT_EQ(got.status, c.status);
    const std::string log = dir.Read("plugin.log");
    const bool stopped = c.status == 1;
    EXPECT_EQ(got.out.empty(), stopped) << got.out;
    EXPECT_EQ(log.find("ERROR  Installation-In-Progress Ostrel installation Process in progress") !=
                  std::string::npos,
              stopped)
        << log;
    EXPECT_EQ(log.find("Starting PAVLET-PLUGIN") == std::string::npos, stopped) << log;
  }
}

// The process holds secrets: no core file and no other user's debugger may see it. The kernel
// shows a process that is not dumpable as root's in /proc whatever user runs it, so the plug-in
// runs as nobody here, waiting for its request, while its folder is looked at.
TEST(StartupTest, TheProcessIsNotDumpable) {
  if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to run the plug-in as another user");
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string own = dir.Path("nobody");
  std::filesystem::create_directories(own);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  const std::string cfg = dir.Write("nobody/cfg.json", Config("INFO"));
  ASSERT_EQ(chown(cfg.c_str(), 65534, 65534), 0);
  const std::string script =
      "sleep 3 | setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$1\" \"$2\" "
      ">/dev/null & pid=$!; "
      "while ! grep -q '^Uid:.65534' /proc/$pid/status 2>/dev/null; do :; done; "
      // Started up once it reads its request: read(0, ...), by this architecture's number.
      "while ! grep -q '^" +
      std::to_string(SYS_read) +
      " 0x0 ' /proc/$pid/syscall 2>/dev/null; do :; done; "
      "stat -c %u /proc/$pid/status; grep '^Uid:' /proc/$pid/status | cut -f2; wait";
  ChildRun got = RunInFolder({"/bin/sh", "-c", script, PAVLET_PLUGIN_EXE, cfg, own + "/plugin.log"},
                             dir.path());
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "0\n65534\n");
}

// The operator's check runs alone: no log file, no request read, the status from its errors.
TEST(StartupTest, CheckReportsWithoutLoggingOrServing) {
  TempDir dir;
  const std::string program = CopyProgram(dir);
  const std::string cfg = dir.Write("cfg.json", Config("INFO"));
  ChildRun got = RunInFolder({program, "--check", cfg, dir.Path("plugin.log")}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_TRUE(got.out.starts_with(
      "error: pluginPath.uninstallOstrel is missing: no request reaches that route\n"))
      << got.out;
  // Without the key, certificates are verified: nothing to warn about.
  EXPECT_EQ(got.out.find("ValidateSSLCertificate"), std::string::npos) << got.out;

  // Without a file argument, the default configuration file in the working folder.
  got = RunInFolder({program, "-check"}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out,
            "error: reading the configuration file (pavlet_agent_plugin_cfg.json) failed: open "
            "pavlet_agent_plugin_cfg.json: no such file or directory\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"bin", "cfg.json"}));
  EXPECT_FALSE(dir.Exists("bin/pavlet_agent_plugin.log"));
  EXPECT_FALSE(dir.Exists("bin/pavlet-plugin.log"));

  got = RunInFolder({program, "--help"}, dir.path());
  EXPECT_NE(got.out.find("--check"), std::string::npos) << got.out;
}

// Commands that do not go together are a usage error: a message on standard error, status 2,
// and neither a request read nor a log written.
TEST(StartupTest, CommandsThatDoNotGoTogetherAreUsageErrors) {
  TempDir dir;
  const std::string program = CopyProgram(dir);
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--json"}, {"--check", "--status"}, {"--status", "--version"}}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), flags.begin(), flags.end());
    ChildOptions options;
    options.cwd = dir.path();
    options.input = "POST /pavlet/installOstrel HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    ChildRun got = RunChild(argv, options);
    EXPECT_EQ(got.status, 2) << testing::PrintToString(flags);
    EXPECT_EQ(got.out, "") << testing::PrintToString(flags);
    EXPECT_TRUE(got.err.starts_with("pavlet-plugin: ")) << got.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"bin"});
    EXPECT_FALSE(dir.Exists("bin/pavlet_agent_plugin.log"));
    EXPECT_FALSE(dir.Exists("bin/pavlet-plugin.log"));
  }
}

}  // namespace
}  // namespace pavlet
