// Faults around the move through the built program: a full or read-only folder of the move
// record, and runs killed at random moments during a loop of moves and installs. Each test runs
// in a mount namespace of its own with an empty tmpfs on /opt, where the record lives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "common/json.h"
#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-move-fault-1";
constexpr char kRecordFolder[] = "/opt/Korvane/plugin/pavlet";
constexpr char kRecord[] = "/opt/Korvane/plugin/pavlet/pavlet_agent_plugin_move_site.json";
constexpr char kNoProxy[] = "e30=";  // base64 of {}

// The record's text as the plug-in writes it.
std::string RecordText(bool initiated, const std::string& site) {
  return std::string("{\n   \"IsMoveSiteInitiated\": ") + (initiated ? "true" : "false") +
         ",\n   \"MoveToSite\": \"" + site + "\"\n}\n";
}

class MoveFaultE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
    std::filesystem::create_directories(kRecordFolder);
    ASSERT_TRUE(standin.ok()) << standin.error();
    WriteFileText(sandbox.Working(), LegacyIni("42"));
    WriteFileText(sandbox.Backup(), LegacyIni("42"));
  }

  std::string MoveRequest(const std::string& site) const {
    return HttpRequest(Sandbox::kMoveRoute, Headers(), TaskInput(site));
  }

  std::string InstallRequest() const {
    std::vector<std::string> headers = Headers();
    headers.push_back(std::string("Orvanta-Platform-Proxy-Setting: ") + kNoProxy);
    return HttpRequest(Sandbox::kInstallRoute, headers);
  }

  std::vector<std::string> Headers() const {
    return {std::string("X-Request-Id: ") + kTx,
            "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
            "Private-Endpoint: endpoint-7"};
  }

  std::string Config() const {
    return sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary"));
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
};

// A record that cannot be written does not stop the move: it goes on, the file keeps its old
// content, and the failure is logged.
TEST_F(MoveFaultE2ETest, RecordFolderFullOrReadOnlyStopsTheMoveBeforeItStarts) {
  const std::string old_record = RecordText(false, "");
  struct Case {
    const char* name;
    bool read_only;  // else full
  } cases[] = {{"disk full while the record is written", false}, {"record folder read-only", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileText(sandbox.Working(), LegacyIni("42"));
    ASSERT_EQ(mount("tmpfs", kRecordFolder, "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    WriteFileText(kRecord, old_record);
    if (c.read_only) {
      ASSERT_EQ(mount(nullptr, kRecordFolder, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    } else {
      // No data block stays free: the filler stops only when the folder is full.
      WriteFileText(std::string(kRecordFolder) + "/filler", std::string(1 << 20, 'f'));
    }

    PluginRun run = sandbox.Run(Config(), MoveRequest("S5"));

    // A move that cannot be recorded could not be finished after a cut: it does not start.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"statusDescription\": \"Failed to move agent with err: failed to "
                           "write the move record to " +
                           std::string(kRecord)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.log.find("failed to write the move record to " + std::string(kRecord)),
              std::string::npos)
        << run.log;
    EXPECT_EQ(FileText(kRecord), old_record);
    EXPECT_TRUE(TempFiles(kRecordFolder).empty());
    EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("42"));
    ASSERT_EQ(umount2(kRecordFolder, 0), 0) << std::strerror(errno);
  }
}

TEST_F(MoveFaultE2ETest, KilledMovesAndInstallsLeaveWholeFilesAndNoTempFileAfterTheNextRun) {
  const std::string plugin = sandbox.dir.Path("plugin");
  const std::string config = plugin + "/pavlet_agent_plugin_cfg.json";
  const std::string log = plugin + "/pavlet_agent_plugin.log";
  WriteFileText(config, Config());
  // Every INI copy is written by the INI writer with the sections of this file, in this order.
  const std::string ini = LegacyIni("X");
  const std::string ini_tail = ini.substr(ini.find("DCRegId=X") + 9);
  std::vector<std::string> sites;
  std::mt19937 random(14);
  pid_t killed = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool move = round % 2 == 0;
    sites.push_back("S" + std::to_string(round));
    WriteFileText(plugin + "/request", move ? MoveRequest(sites.back()) : InstallRequest());
    pid_t pid = SpawnProgram(
        {"/bin/sh", "-c",
         "cd '" + sandbox.TempLocation() +
             "' && exec env -u http_proxy -u https_proxy -u all_proxy -u HTTP_PROXY -u "
             "HTTPS_PROXY -u ALL_PROXY '" PAVLET_PLUGIN_EXE "' '" +
             config + "' '" + log + "' < '" + plugin + "/request'"},
        plugin + "/killed.out");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed = pid;

    // Old or new, never partial.
    for (const auto& path : {sandbox.Working(), sandbox.Backup()}) {
      if (!std::filesystem::exists(path)) continue;
      const std::string text = FileText(path);
      EXPECT_TRUE(text.starts_with("[CONTROLLER_INFO]\n") && text.ends_with(ini_tail))
          << path << ":\n"
          << text;
    }
    if (std::filesystem::exists(kRecord)) {
      const std::string text = FileText(kRecord);
      Json record = Json::parse(text, nullptr, false);
      ASSERT_TRUE(record.is_object()) << text;
      const bool initiated = record.value("IsMoveSiteInitiated", false);
      const std::string site = record.value("MoveToSite", "?");
      EXPECT_EQ(text, RecordText(initiated, site));
      EXPECT_TRUE(site.empty() || std::find(sites.begin(), sites.end(), site) != sites.end())
          << site;
    }
  }

  // The record is written in a moment too short to be hit reliably: what a writer killed there
  // leaves is planted, under the name of a process that has ended.
  WriteFileText(std::string(kRecord) + ".tmp-" + std::to_string(killed) + "-7",
                "{\n   \"IsMoveSiteIni");
  // A move that runs to its end writes the record and the copies again, which clears what the
  // killed writers left; the install after it finds the move done.
  PluginRun moved = sandbox.Run(Config(), MoveRequest("S-final"));
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(
      NormaliseTimestamp(moved.out),
      NotificationResponse(kTx, "moveAgent", "success", "Successfully moved agent to site S-final"))
      << moved.log;
  PluginRun installed = sandbox.Run(Config(), InstallRequest());
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(NormaliseTimestamp(installed.out),
            NotificationResponse(kTx, "install", "success", "Ostrel already installed", "4711"))
      << installed.log;
  EXPECT_EQ(FileText(kRecord), RecordText(false, ""));
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("4711"));
  EXPECT_TRUE(TempFiles(kRecordFolder).empty());
  EXPECT_TRUE(TempFiles(sandbox.TempLocation()).empty())
      << ::testing::PrintToString(TempFiles(sandbox.TempLocation()));
}

}  // namespace
}  // namespace pavlet
