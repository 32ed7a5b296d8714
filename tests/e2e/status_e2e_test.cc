// The status command through the built program, in a private /opt: what it reports, and that it
// changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "common/json.h"
#include "handler/last_task.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"

namespace pavlet {
namespace {

// Runs the program with --status --json over prepared files and checks the JSON it prints. The
// first test plants copies that disagree and a broken move record, then compares snapshots from
// before and after the run to prove that nothing was touched. The second puts a hanging systemctl
// on PATH and expects a report all the same. The paths here are absolute, so the tests rely on the
// private /opt.
constexpr char kPluginFolder[] = "/opt/Korvane/plugin/pavlet";
constexpr char kMoveRecord[] = "/opt/Korvane/plugin/pavlet/pavlet_agent_plugin_move_site.json";
constexpr char kLock[] = "/opt/Korvane/plugin/pavlet/pavlet_agent_plugin.lock";

// Equality covers text and modification time, so rewriting a file with the same bytes still counts
// as a change. The time of -1 marks a file that could not be examined.
struct Snapshot {
  std::string text;
  std::int64_t modified_ns = -1;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return {};
  // Joins both parts of the time into nanoseconds: 5 s and 7 ns give 5000000007. Whole seconds
  // alone could miss a rewrite soon after the setup.
  return {FileText(path), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

TEST(StatusE2ETest, ReportsAndChangesNothing) {
  Sandbox sandbox;
  const std::string config_path = sandbox.dir.Path("plugin/pavlet_agent_plugin_cfg.json");
  WriteFileText(config_path, sandbox.Config("https://dc.invalid/primary", ""));
  // The installed copy says 7 and the working copy below says 8, which is what makes the report
  // inconsistent.
  WriteFileText(sandbox.Installed(), "[MACHINE_INFO]\nMachineName=box1\nDCRegId=7\n");
  WriteFileText(sandbox.Working(), "[MACHINE_INFO]\nDCRegId=8\n");
  std::filesystem::create_directories(kPluginFolder);
  // Deliberately not JSON: the report must show the move as null and mention the file under
  // attention instead of failing.
  WriteFileText(kMoveRecord, "{not json");
  WriteFileText(LastTaskPath(), R"({"route":"moveAgent","actionStatus":"success"})");
  // The lock file exists but no process holds a lock on it, so the report must say that it is not
  // held.
  WriteFileText(kLock, "");
  const std::string watched[] = {config_path, sandbox.Installed(), sandbox.Working(),
                                 kMoveRecord, LastTaskPath(),      kLock};
  std::vector<Snapshot> before;
  for (const auto& path : watched) before.push_back(Take(path));

  const std::string output = sandbox.dir.Path("status.out");
  const int status = RunProgram({PAVLET_PLUGIN_EXE, "--status", "--json", config_path}, output);

  // The status is 2 although the report is complete; here it has entries under attention.
  EXPECT_EQ(status, 2);
  const Json report = Json::parse(FileText(output), nullptr, false);
  ASSERT_TRUE(report.is_object()) << FileText(output);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // The expected order is not alphabetical, so this also relies on Json keeping keys in the order
  // they were inserted.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"installed", "registrationIds", "consistent", "units", "move",
                                      "lock", "lastTask", "configuration", "attention"}));
  EXPECT_EQ(report["installed"]["present"], true);
  EXPECT_EQ(report["registrationIds"]["installedCopy"], "7");
  EXPECT_EQ(report["registrationIds"]["workingCopy"], "8");
  EXPECT_EQ(report["consistent"], false);
  EXPECT_TRUE(report["move"].is_null());
  EXPECT_EQ(report["lock"]["held"], false);
  EXPECT_EQ(report["lastTask"]["route"], "moveAgent");
  const std::string attention = report["attention"].dump();
  EXPECT_NE(attention.find("The move-site file"), std::string::npos) << attention;
  EXPECT_NE(attention.find("disagree"), std::string::npos) << attention;

  for (std::size_t i = 0; i < std::size(watched); ++i) {
    EXPECT_EQ(Take(watched[i]), before[i]) << watched[i];
  }
  // No log, no lock, no record of its own.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kPluginFolder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pavlet_agent_plugin.lock",
                                             "pavlet_agent_plugin_last_task.json",
                                             "pavlet_agent_plugin_move_site.json"}));
  EXPECT_FALSE(std::filesystem::exists(sandbox.dir.Path("plugin/pavlet_agent_plugin.log")));
}

// A service manager that never answers costs the report its time limit per unit, then the units
// are "unknown"; the report still comes.
TEST(StatusE2ETest, ASystemctlThatNeverAnswersLeavesTheUnitsUnknown) {
  Sandbox sandbox;
  const std::string config_path = sandbox.dir.Path("plugin/pavlet_agent_plugin_cfg.json");
  WriteFileText(config_path, sandbox.Config("https://dc.invalid/primary", ""));
  const std::string tools = sandbox.dir.Path("tools");
  std::filesystem::create_directories(tools);
  // With exec the shell becomes the sleep itself, so ending that one process leaves no sleeping
  // child behind. The full path is needed because PATH will hold only the tools' folder.
  WriteFileText(tools + "/systemctl", "#!/bin/bash\nexec /bin/sleep 600\n");
  std::filesystem::permissions(tools + "/systemctl", std::filesystem::perms(0755));

  ChildOptions options;
  // The inherited PATH is dropped before the new one is added, so the child does not get two
  // entries. The "=" keeps variables whose names merely begin with PATH.
  options.drop_variable = [](const char* entry) {
    return std::string_view(entry).starts_with("PATH=");
  };
  options.add_variables = {"PATH=" + tools};
  ChildRun run = RunChild({PAVLET_PLUGIN_EXE, "--status", "--json", config_path}, options);

  const Json report = Json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out << run.err;
  EXPECT_EQ(report["units"],
            Json({{"OstrelRUVOCTL.service", "unknown"}, {"OstrelScheduler.service", "unknown"}}));
}

}  // namespace
}  // namespace pavlet
