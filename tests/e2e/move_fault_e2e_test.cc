// Faults around the move through the built program: a full or read-only folder of the move
// record, and what a writer of the record killed mid-way leaves. Each test runs in a mount
// namespace of its own with an empty tmpfs on /opt, where the record lives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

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
  const std::string old_record = MoveRecordText(false, "");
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

// Killed moves and installs are convergence_e2e_test.cc's kill rounds. The record is written in a
// moment too short to be hit there reliably: what a writer killed in it leaves is planted here,
// under the name of a process that has ended.
TEST_F(MoveFaultE2ETest, TheNextMoveClearsWhatAKilledRecordWriterLeft) {
  const pid_t killed = SpawnProgram({"/bin/true"}, sandbox.dir.Path("true.out"));
  ASSERT_GT(killed, 0);
  int status = 0;
  waitpid(killed, &status, 0);
  std::filesystem::create_directories(kRecordFolder);
  WriteFileText(std::string(kRecord) + ".tmp-" + std::to_string(killed) + "-7",
                "{\n   \"IsMoveSiteIni");
  // A move that runs to its end writes the record and the copies again, which clears what the
  // killed writer left; the install after it finds the move done.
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
  EXPECT_EQ(FileText(kRecord), MoveRecordText(false, ""));
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni("4711"));
  EXPECT_TRUE(TempFiles(kRecordFolder).empty());
  EXPECT_TRUE(TempFiles(sandbox.TempLocation()).empty())
      << ::testing::PrintToString(TempFiles(sandbox.TempLocation()));
}

}  // namespace
}  // namespace pavlet
