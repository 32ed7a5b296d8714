// What another local user could have changed is refused, through the built program: the
// uninstall script, the key file, the configuration, the INI copies and the log, each in a place
// another user could write to, and what may still be trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

namespace fs = std::filesystem;

// Sent as X-Request-Id and expected back in each notification, so a response is tied to the
// request of its own run.
constexpr char kTx[] = "tx-trust-1";
constexpr char kEndpoint[] = "endpoint-trust";
constexpr uid_t kNobody = 65534;
constexpr gid_t kStaff = 50;
// The script leaves a file named "ran" in its own folder, so the disk shows after the run whether
// it was executed, whatever the response claims.
constexpr char kScript[] = "#!/bin/bash\ntouch \"$(dirname \"$0\")/ran\"\n";

// One sandbox with its stand-in services, a key and a token sealed under it.
struct Setting {
  // The key comes first because the token is sealed with it. A constructor cannot hold a fatal
  // assertion, so the outcome is kept in key_made for a test to check.
  Setting() {
    key_made = MakeRegistrationKey(sandbox.KeyFile());
    token = SealRegistrationToken(sandbox.KeyFile(), "reg-token-trust");
  }

  std::string Request(const std::string& route) const {
    return HttpRequest(route, {std::string("X-Request-Id: ") + kTx,
                               "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
                               std::string("Private-Endpoint: ") + kEndpoint,
                               "Orvanta-Platform-Registration-Token: " + token,
                               "Orvanta-Platform-Proxy-Setting: e30="});
  }

  // An empty legacy_folder leaves the sandbox's own setting in place; otherwise only that one
  // entry is replaced.
  std::string Config(const std::string& legacy_folder = "") const {
    Json config =
        Json::parse(sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary")));
    if (!legacy_folder.empty()) config["OstrelInstallationDirLinux"] = legacy_folder;
    return config.dump();
  }

  // Creates the folder on first use and gives its path. Calling it again is harmless: an existing
  // folder keeps its mode and owner, so a case may name the same folder in several steps.
  std::string Folder(const std::string& name) const {
    fs::create_directories(sandbox.dir.Path(name));
    return sandbox.dir.Path(name);
  }

  // The files of the sandbox but the stand-in's records and the plug-in's log, with their text.
  std::map<std::string, std::string> Files() const {
    // Two such maps compare equal only if no file was added, removed or rewritten. Modes and
    // owners are not compared. A link to a regular file counts as a file too, under the link's
    // path and with the target's text.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.dir.path())) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && !path.starts_with(sandbox.StandInDir()) &&
          !path.starts_with(sandbox.dir.Path("plugin"))) {
        files[path] = FileText(path);
      }
    }
    return files;
  }

  // Must stay declared before standin, whose initialiser asks the sandbox for its folder; members
  // are built in this order and destroyed in reverse.
  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
  bool key_made = false;
  std::string token;
};

class TrustE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends SetUp here, so without root neither the private /opt is entered nor the test body run.
    if (geteuid() != 0) PAVLET_CANNOT_RUN("needs root to give files to other users");
    // An empty string means success; any other text is the reason it could not be done.
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
  }
};

// The mode is set by chmod, which the umask does not trim, so 0777 really is writable by others. A
// failed assertion leaves only this helper: the test is marked failed but goes on.
void Mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }
// Works on a link itself and not on its target, which the case with another user's link depends
// on.
void Own(const std::string& path, uid_t uid, gid_t gid = 0) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

// The uninstall script is neither rewritten nor run from a place another user controls.
TEST_F(TrustE2ETest, UninstallScriptsOthersCouldChangeAreNotRun) {
  struct Case {
    std::string name;
    // Runs once the script is written and before the files are recorded, so it may change both the
    // script and its folder.
    std::function<void(const Setting&)> arrange;
    std::string at, reason;          // empty reason: trusted, the script runs
    std::string legacy_folder = "";  // inside the sandbox; empty: "ostrel"
  } cases[] = {
      {"folder writable by others", [](const Setting& t) { Mode(t.Folder("ostrel"), 0777); },
       "ostrel", "writable by others"},
      {"script of another user", [](const Setting& t) { Own(t.sandbox.Script(), kNobody); },
       "ostrel/OstrelUninstall.sh", "owned by uid 65534"},
      {"folder writable by a user group",
       [](const Setting& t) {
         // Root stays the owner and 0775 gives others no write access, so the group's write bit is
         // the only ground left for refusing.
         Own(t.Folder("ostrel"), 0, kStaff);
         Mode(t.Folder("ostrel"), 0775);
       },
       "ostrel", "writable by group 50"},
      {"trusted folder inside a sticky world-writable one",
       [](const Setting& t) {
         // In a sticky folder a user cannot rename or remove what belongs to someone else, so
         // root's folder inside it cannot be swapped, although anyone may create entries beside
         // it.
         Mode(t.Folder("shared"), 01777);
         WriteFileText(t.Folder("shared/ostrel") + "/OstrelUninstall.sh", kScript);
       },
       "", "", "shared/ostrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new sandbox, so modes and owners set by one cannot affect the next.
    Setting t;
    ASSERT_TRUE(t.standin.ok()) << t.standin.error();
    // The added line is of the kind the plug-in blanks out before running a script. A refusal that
    // came only after that rewriting would therefore show up as a changed file.
    WriteFileText(t.sandbox.Script(),
                  std::string(kScript) + "/opt/Korvane/tmptools/uninstall.sh\n");
    c.arrange(t);
    const std::string folder =
        t.sandbox.dir.Path(c.legacy_folder.empty() ? "ostrel" : c.legacy_folder);
    const auto before = t.Files();

    PluginRun run = t.sandbox.Run(t.Config(folder), t.Request(Sandbox::kUninstallRoute));

    // A refused uninstall still exits with 0; the failure is told in the response alone.
    EXPECT_EQ(run.status, 0) << run.err;
    // A refused script must not be treated like a missing one, for which the plug-in would send
    // the uninstall web post instead.
    EXPECT_TRUE(t.standin.Records().empty());
    if (c.reason.empty()) {
      EXPECT_EQ(
          NormaliseTimestamp(run.out),
          NotificationResponse(kTx, "uninstall", "success", "Ostrel Uninstalled successfully"))
          << run.log;
      EXPECT_TRUE(fs::exists(folder + "/ran"));
      continue;
    }
    // For the second case the text ends in "unsafe path", the sandbox's path of
    // ostrel/OstrelUninstall.sh, then ": owned by uid 65534".
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "uninstall", "failure",
                                   "Failed to uninstall Ostrel with error : error occurred while "
                                   "uninstalling Ostrel, error: unsafe path " +
                                       t.sandbox.dir.Path(c.at) + ": " + c.reason))
        << run.log;
    EXPECT_FALSE(fs::exists(folder + "/ran"));
    EXPECT_EQ(t.Files(), before);
  }
}

// An install whose key, INI copies or their links another user controls uses none of them:
// nothing is registered under a key another user chose, and no copy is rewritten.
TEST_F(TrustE2ETest, InstallsRefuseKeysAndCopiesOthersCouldChange) {
  const std::string key_refused =
      "Failed to decrypt registration Token with err: Failed to Decrypt RegistrationToken with "
      "error : registration token key is unavailable: unsafe path ";
  struct Case {
    std::string name;
    std::function<void(const Setting&)> arrange;
    std::function<std::string(const Setting&)> description;
  } cases[] = {
      {"key file in a folder writable by others",
       [](const Setting& t) {
         // The key keeps its content, owner and mode and is still reached by its usual path, now a
         // link. Only the folder it really lies in is unsafe, so the expected message names that
         // folder and shows that links are followed.
         Mode(t.Folder("open"), 0777);
         fs::rename(t.sandbox.KeyFile(), t.Folder("open") + "/key.hex");
         fs::create_symlink(t.Folder("open") + "/key.hex", t.sandbox.KeyFile());
       },
       [&](const Setting& t) {
         return key_refused + t.Folder("open") +
                ": writable by others  and failed to assert legacy config file: no OstrelMobile "
                "found in installation dir " +
                t.sandbox.TempLocation();
       }},
      {"key file readable by others", [](const Setting& t) { Mode(t.sandbox.KeyFile(), 0644); },
       [&](const Setting& t) {
         // Here being readable is enough to refuse, as the key is a secret; nobody else can write
         // to it.
         return key_refused + t.sandbox.KeyFile() +
                ": readable by others  and failed to assert legacy config file: no OstrelMobile "
                "found in installation dir " +
                t.sandbox.TempLocation();
       }},
      // The copies are read through the checks before anything is sent on their strength.
      {"INI working copy in a folder writable by others",
       [](const Setting& t) {
         WriteFileText(t.sandbox.Working(), LegacyIni(""));
         WriteFileText(t.sandbox.Backup(), LegacyIni(""));
         Mode(t.sandbox.TempLocation(), 0777);
       },
       [](const Setting& t) {
         // The message names the backup copy as the file that could not be read, but the folder as
         // the unsafe path.
         return "Failed to install Ostrel with err: Ostrel installation found but failed to read " +
                t.sandbox.Backup() + ". Error:unsafe path " + t.sandbox.TempLocation() +
                ": writable by others";
       }},
      {"INI working copy through another user's link",
       [](const Setting& t) {
         // The target and its folder belong to root, so the link's owner is the only thing wrong.
         // The sound backup lets the run get past the point where the previous case stops.
         WriteFileText(t.Folder("elsewhere") + "/OstrelMobile.ini", LegacyIni(""));
         WriteFileText(t.sandbox.Backup(), LegacyIni(""));
         fs::create_symlink(t.Folder("elsewhere") + "/OstrelMobile.ini", t.sandbox.Working());
         Own(t.sandbox.Working(), kNobody);
       },
       [](const Setting& t) {
         return "Failed to install Ostrel with err: failed to generate RegID via webpost with err: "
                "failed to get partner details from " +
                t.sandbox.Working() + " , error failed to get member id unsafe path " +
                t.sandbox.Working() + ": symbolic link owned by uid 65534";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Setting t;
    ASSERT_TRUE(t.standin.ok()) << t.standin.error();
    // Without a key the install could fail for that reason, and the case would say nothing about
    // trust.
    ASSERT_TRUE(t.key_made);
    c.arrange(t);
    // Taken after arrange, so that only changes made by the plug-in can make the later comparison
    // fail.
    auto before = t.Files();

    PluginRun run = t.sandbox.Run(t.Config(), t.Request(Sandbox::kInstallRoute));

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(t.standin.Records().empty()) << run.log;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "install", "failure", c.description(t)))
        << run.log;
    EXPECT_EQ(t.Files(), before);
  }
}

// Start-up stops, with the reason on standard output, before it reads a configuration or writes
// a log that another user could have changed.
TEST_F(TrustE2ETest, StartUpRefusesConfigurationsAndLogsOthersCouldChange) {
  Setting t;
  ASSERT_TRUE(t.standin.ok()) << t.standin.error();
  const std::string open = t.Folder("open");
  const std::string plugin = t.Folder("plugin");
  Mode(open, 0777);
  // Both folders get the same configuration, so a refusal can only come from where the file lies.
  WriteFileText(plugin + "/cfg.json", t.Config());
  WriteFileText(open + "/cfg.json", t.Config());
  struct Case {
    std::string config, log, out;
  } cases[] = {
      {open + "/cfg.json", plugin + "/plugin.log",
       "error while reading config: unsafe path " + open + ": writable by others"},
      {plugin + "/cfg.json", open + "/plugin.log",
       "error while initializing a logger: unsafe path " + open + ": writable by others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    ChildOptions options;
    options.cwd = t.sandbox.TempLocation();
    options.input = t.Request(Sandbox::kUninstallRoute);
    // The program is started directly because the case itself must choose the configuration and
    // log paths.
    ChildRun run = RunChild({PAVLET_PLUGIN_EXE, c.config, c.log}, options);
    // Unlike a refused request, a refused start exits with 1 and prints the bare reason, not a
    // notification.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // The log must not even be created, since the check comes before opening it.
  EXPECT_FALSE(fs::exists(open + "/plugin.log"));
  EXPECT_TRUE(t.standin.Records().empty());
}

}  // namespace
}  // namespace pavlet
