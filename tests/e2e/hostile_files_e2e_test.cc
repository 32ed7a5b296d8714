// State files another local user planted or shaped to hurt, through the built program: what the
// plug-in reads is refused before anything is sent, written, run or loaded on its strength, and
// nothing hangs, grows without bound or shows a secret.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/json.h"
#include "fakes/base64_encode.h"
#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "fakes/scoped_env.h"
#include "handler/last_task.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"
#include "logger/backup_name.h"

namespace pavlet {
namespace {

namespace fs = std::filesystem;

constexpr char kTx[] = "tx-hostile-1";
constexpr uid_t kNobody = 65534;

// One sandbox with its stand-in services, a key and a token sealed under it.
struct Setting {
  Setting() {
    key_made = MakeRegistrationKey(sandbox.KeyFile());
    token = SealRegistrationToken(sandbox.KeyFile(), "reg-token-hostile");
  }

  // A request for `route`; with `token` the registration token goes along, `proxy` is the proxy
  // header's JSON.
  std::string Request(const std::string& route, bool with_token = false,
                      const std::string& proxy = "{}") const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx,
        "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
        "Private-Endpoint: endpoint-hostile",
        "Orvanta-Platform-Proxy-Setting: " + EncodeStdBase64(proxy)};
    if (with_token) headers.push_back("Orvanta-Platform-Registration-Token: " + token);
    return HttpRequest(route, headers);
  }

  std::string Config() const {
    return sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary"));
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
  bool key_made = false;
  std::string token;
};

// The notification's status and description.
std::pair<std::string, std::string> Outcome(const std::string& response) {
  const auto body = response.find("\r\n\r\n");
  if (body == std::string::npos) return {"no response", response};
  const Json notification = Json::parse(response.substr(body + 4), nullptr, false);
  if (!notification.is_object()) return {"no notification", response};
  return {notification.value("actionStatus", ""), notification.value("statusDescription", "")};
}

unsigned ModeOf(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void Own(const std::string& path, uid_t uid) { ASSERT_EQ(lchown(path.c_str(), uid, 0), 0) << path; }

// Runs "pavlet-plugin --status [--json] CONFIG" with a time limit.
ChildRun Status(const Setting& t, bool json) {
  const std::string config = t.sandbox.dir.Path("plugin/status_cfg.json");
  WriteFileText(config, t.Config());
  ChildOptions options;
  options.limit = std::chrono::seconds(30);
  std::vector<std::string> args = {PAVLET_PLUGIN_EXE, "--status"};
  if (json) args.push_back("--json");
  args.push_back(config);
  return RunChild(args, options);
}

class HostileFilesE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to give files to other users");
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
  }
};

// Installs meet INI copies another user planted or shaped: nothing is registered on their
// strength and none of them is replaced.
TEST_F(HostileFilesE2ETest, InstallsRefuseCopiesOthersShaped) {
  struct Case {
    std::string name;
    std::function<void(Setting&)> arrange;
    std::string want_status;
    std::function<std::string(const Setting&)> description_holds;
    std::size_t outbound_calls;
  } cases[] = {
      {"backup of another user in a sticky world-writable location",
       [](Setting& t) {
         ASSERT_EQ(chmod(t.sandbox.TempLocation().c_str(), 01777), 0);
         WriteFileText(t.sandbox.Backup(), LegacyIni("", "RUVO"));
         Own(t.sandbox.Backup(), kNobody);
       },
       "failure",
       [](const Setting& t) {
         return "unsafe path " + t.sandbox.Backup() + ": owned by uid 65534";
       },
       0},
      {"FIFO as the working copy",
       [](Setting& t) {
         ASSERT_EQ(mkfifo(t.sandbox.Working().c_str(), 0644), 0);
         WriteFileText(t.sandbox.Backup(), LegacyIni(""));
       },
       "failure",
       [](const Setting& t) { return "read " + t.sandbox.Working() + ": not a regular file"; }, 0},
      {"working copy of another user in a trusted folder",
       [](Setting& t) {
         WriteFileText(t.sandbox.Working(), LegacyIni(""));
         WriteFileText(t.sandbox.Backup(), LegacyIni(""));
         Own(t.sandbox.Working(), kNobody);
       },
       "failure",
       [](const Setting& t) {
         return "unsafe path " + t.sandbox.Working() + ": owned by uid 65534";
       },
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Setting t;
    ASSERT_TRUE(t.standin.ok()) << t.standin.error();
    c.arrange(t);
    const bool fifo = fs::is_fifo(t.sandbox.Working());
    const std::string backup_before = FileText(t.sandbox.Backup());
    const std::string working_before = fifo ? "" : FileText(t.sandbox.Working());

    PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kInstallRoute));

    EXPECT_EQ(run.status, 0) << run.err;
    const auto [status, description] = Outcome(run.out);
    EXPECT_EQ(status, c.want_status) << run.out;
    EXPECT_NE(description.find(c.description_holds(t)), std::string::npos) << description;
    EXPECT_EQ(t.standin.Records().size(), c.outbound_calls) << run.log;
    EXPECT_EQ(FileText(t.sandbox.Backup()), backup_before);
    if (!fifo) {
      EXPECT_EQ(FileText(t.sandbox.Working()), working_before);
    }
    EXPECT_FALSE(fs::exists(t.sandbox.Installed()));
    if (fifo) {
      // The lock is free again and the status command does not hang on the FIFO either.
      ChildRun report = Status(t, true);
      EXPECT_NE(report.status, -1) << "the status command hung";
      const Json json = Json::parse(report.out, nullptr, false);
      EXPECT_EQ(json["lock"]["held"], false) << report.out;
      EXPECT_TRUE(json["registrationIds"]["workingCopy"].is_null()) << report.out;
    }
  }
}

// A working copy with a second name is not replaced: root's write would reach the other name.
TEST_F(HostileFilesE2ETest, WorkingCopyWithASecondLinkIsNotReplaced) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  WriteFileText(t.sandbox.Working(), LegacyIni(""));
  WriteFileText(t.sandbox.Backup(), LegacyIni(""));
  const std::string other_name = t.sandbox.dir.Path("korvane/elsewhere.ini");
  ASSERT_EQ(link(t.sandbox.Working().c_str(), other_name.c_str()), 0);

  PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kInstallRoute));

  EXPECT_EQ(FileText(other_name), LegacyIni(""));
  EXPECT_EQ(FileText(t.sandbox.Working()), LegacyIni(""));
  EXPECT_NE(run.log.find("unsafe path " + t.sandbox.Working() + ": has 2 links"), std::string::npos)
      << run.log;
}

// A generated INI file that holds a proxy password, and every copy of it, is for root alone.
TEST_F(HostileFilesE2ETest, CopiesWithAProxyPasswordAreForTheOwnerAlone) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  ASSERT_TRUE(t.key_made);
  // A proxy that refuses at once: the requests go on without it.
  const std::string proxy =
      R"({"IP":"127.0.0.1","Port":1,"Protocol":"http","UserName":"u","Password":"proxy-secret"})";

  PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kInstallRoute, true, proxy));

  EXPECT_EQ(Outcome(run.out).first, "success") << run.out << run.log;
  for (const std::string& copy : {t.sandbox.Working(), t.sandbox.Backup(), t.sandbox.Installed()}) {
    if (!fs::exists(copy)) continue;
    EXPECT_EQ(ModeOf(copy), 0600u) << copy;
  }
  EXPECT_TRUE(fs::exists(t.sandbox.Working()));
}

// The uninstall script runs without what the agent's environment would make its shell run first.
TEST_F(HostileFilesE2ETest, UninstallShellRunsNothingTheEnvironmentNames) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  WriteFileText(t.sandbox.Script(), "#!/bin/bash\ntouch \"$(dirname \"$0\")/ran\"\n");
  const std::string marker = t.sandbox.dir.Path("marker");
  const std::string startup = t.sandbox.dir.Path("startup.sh");
  WriteFileText(startup, "touch " + marker + "\n");
  ScopedEnv env;
  env.Set("BASH_ENV", startup);
  env.Set("SHELLOPTS", "xtrace");

  PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kUninstallRoute));

  EXPECT_EQ(Outcome(run.out).first, "success") << run.out << run.log;
  EXPECT_TRUE(fs::exists(t.sandbox.dir.Path("ostrel/ran")));
  EXPECT_FALSE(fs::exists(marker));
}

// A folder whose access list lets another user write is no place for a script root runs, even
// when its mode bits look like root's.
TEST_F(HostileFilesE2ETest, UninstallScriptInAFolderOthersCanWriteThroughAnAccessListIsNotRun) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  WriteFileText(t.sandbox.Script(), "#!/bin/bash\ntouch \"$(dirname \"$0\")/ran\"\n");
  const std::string folder = t.sandbox.dir.Path("ostrel");
  acl_t list = acl_from_text("u::rwx,g::r-x,o::r-x,u:65534:rwx,m::rwx");
  ASSERT_NE(list, nullptr);
  const int set = acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, list);
  acl_free(list);
  if (set != 0 && errno == ENOTSUP) PAVLET_CANNOT_RUN("no access lists on this file system");
  ASSERT_EQ(set, 0);

  PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kUninstallRoute));

  const auto [status, description] = Outcome(run.out);
  EXPECT_EQ(status, "failure");
  EXPECT_NE(description.find("unsafe path " + folder + ": writable through an access list"),
            std::string::npos)
      << description;
  EXPECT_FALSE(fs::exists(folder + "/ran"));
}

// Credentials inside a configured address never show: not in the notification, the log or the
// last-task record.
TEST_F(HostileFilesE2ETest, CredentialsInAnAddressAreNeverShown) {
  Setting t;
  WriteFileText(t.sandbox.Working(), LegacyIni("55"));
  fs::remove(t.sandbox.Script());
  const std::string config = t.sandbox.Config("http://user:secret@127.0.0.1:1/dc/primary",
                                              "http://user:secret@127.0.0.1:1/dc/secondary");

  PluginRun run = t.sandbox.Run(config, t.Request(Sandbox::kUninstallRoute));

  EXPECT_EQ(Outcome(run.out).first, "failure") << run.out;
  EXPECT_NE(run.log.find("http://***@127.0.0.1:1/dc/primary"), std::string::npos) << run.log;
  for (const std::string& text : {run.out, run.log, FileText(LastTaskPath())}) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

// The status command shows what others wrote without letting it drive the terminal, and reads
// no more of a huge file than its size.
TEST_F(HostileFilesE2ETest, StatusEscapesControlsAndRefusesHugeFiles) {
  Setting t;
  WriteFileText(t.sandbox.Installed(), "[MACHINE_INFO]\nMachineName=box1\nDCRegId=7\x1b[2J\n");
  const std::string device_list = t.sandbox.dir.Path("ostrel/Configuration/DeviceList.ini");
  fs::create_directories(fs::path(device_list).parent_path());
  {
    const int fd = open(device_list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);  // 2 GiB, sparse
    close(fd);
  }

  ChildRun report = Status(t, false);

  EXPECT_NE(report.status, -1);
  EXPECT_EQ(report.out.find('\x1b'), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("installed copy 7\\u001b[2J"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("device list -"), std::string::npos) << report.out;
  // Refused by its size before a byte was read: the command stayed small.
  struct rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "kilobytes";
}

// A log below a missing folder inside a folder others can write stops the start, and no folder
// is made there.
TEST_F(HostileFilesE2ETest, LogBelowAMissingFolderInAnOpenFolderStopsTheStart) {
  Setting t;
  const std::string open_folder = t.sandbox.dir.Path("open");
  fs::create_directories(open_folder);
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  const std::string config = t.sandbox.dir.Path("plugin/cfg.json");
  WriteFileText(config, t.Config());
  ChildOptions options;
  options.cwd = t.sandbox.TempLocation();
  options.input = t.Request(Sandbox::kUninstallRoute);

  ChildRun run =
      RunChild({PAVLET_PLUGIN_EXE, config, open_folder + "/missing/plugin.log"}, options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "error while initializing a logger: unsafe path " + open_folder +
                         ": writable by others");
  EXPECT_FALSE(fs::exists(open_folder + "/missing"));
}

// Another user plants entries named like rotated logs in a sticky log folder: a FIFO, a
// set-user-ID file and a link to a file of root's. The start neither hangs nor makes a set-ID
// copy, and nothing they name is compressed, removed or followed; the plug-in's own rotated copy
// is still compressed.
TEST_F(HostileFilesE2ETest, PlantedRotatedLogNamesAreLeftAlone) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  const std::string logs = t.sandbox.dir.Path("logs");
  fs::create_directories(logs);
  ASSERT_EQ(chmod(logs.c_str(), 01777), 0);
  // Rotated within the kept age, so that each would be compressed.
  const auto rotated = [&](std::int64_t seconds_ago) {
    Time at = NowUTC();
    at.seconds -= seconds_ago;
    return logger::BackupName(logs + "/plugin.log", at);
  };
  const std::string fifo = rotated(4), set_id = rotated(3), link = rotated(2), own = rotated(1);
  const std::string target = t.sandbox.dir.Path("root-only.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  Own(fifo, kNobody);
  WriteFileText(set_id, "#!/bin/sh\n");
  Own(set_id, kNobody);
  ASSERT_EQ(chmod(set_id.c_str(), 04755), 0);
  WriteFileText(target, "root's own\n");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Own(link, kNobody);
  WriteFileText(own, "an earlier run\n");
  const std::string config = t.sandbox.dir.Path("plugin/cfg.json");
  WriteFileText(config, t.Config());
  ChildOptions options;
  options.cwd = t.sandbox.TempLocation();
  options.input = t.Request(Sandbox::kUninstallRoute);
  options.limit = std::chrono::seconds(30);

  ChildRun run = RunChild({PAVLET_PLUGIN_EXE, config, logs + "/plugin.log"}, options);

  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(Outcome(run.out).first, "no response");
  for (const std::string& planted : {fifo, set_id, link}) {
    EXPECT_FALSE(fs::exists(planted + ".gz")) << planted;
    EXPECT_TRUE(fs::is_symlink(planted) || fs::exists(planted)) << planted;
  }
  EXPECT_EQ(ModeOf(set_id), 04755u);
  EXPECT_EQ(FileText(target), "root's own\n");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(own + ".gz"));
  for (const auto& entry : fs::directory_iterator(logs)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    EXPECT_EQ(ModeOf(entry.path()) & 07000u, entry.path() == set_id ? 04000u : 0u) << entry.path();
  }
}

}  // namespace
}  // namespace pavlet
