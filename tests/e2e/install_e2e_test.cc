// The install request through the built program: stand-in token service and data centre on the
// loopback interface, INI copies in a temporary folder, the plug-in started in the platform's
// temporary location.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "fakes/cannot_run.h"
#include "fakes/generated_ini.h"
#include "fakes/manager_fixture.h"
#include "handler/last_task.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-install-1";
constexpr char kEndpoint[] = "endpoint-7";
constexpr char kPartner[] = "partner-7";
constexpr char kSite[] = "site-9";
constexpr char kRegID[] = "4711";
constexpr char kPlainToken[] = "reg-token-5f1c";

// The RUVO file generated for the stand-in's partner and site, after the registration wrote the
// ID into it (a rewrite ends every section, the last one too, with an empty line).
std::string GeneratedIni(const std::string& dc_reg_id) {
  return pavlet::GeneratedIni({.member = "partner-7",
                               .site = "site-9",
                               .secondary_web_post = Sandbox::kSecondaryWebPostPROD,
                               .update = Sandbox::kUpdatePROD,
                               .dc_reg_id = dc_reg_id}) +
         "\n";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The value of `key` in /etc/os-release without its quotes.
std::string OsRelease(const std::string& key) {
  std::string value;
  for (const auto& line : SplitLines(FileText("/etc/os-release"))) {
    if (line.rfind(key + "=", 0) == 0) value = line.substr(key.size() + 1);
  }
  while (!value.empty() && value.front() == '"') value.erase(0, 1);
  while (!value.empty() && value.back() == '"') value.pop_back();
  return value;
}

// Seconds of the real-time clock the plug-in reads; time() may lag behind it by a tick.
time_t WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// Checks the "wplinuxreg" document line by line; the GUID's seconds must fall in [from, to].
void ExpectRegistrationBody(const std::string& body, const std::string& member,
                            const std::string& site, time_t from, time_t to) {
  std::vector<std::string> lines = SplitLines(body);
  ASSERT_EQ(lines.size(), 10u) << body;
  EXPECT_EQ(lines[0], "<wplinuxreg>");
  std::smatch guid;
  ASSERT_TRUE(std::regex_match(lines[1], guid, std::regex(" <guid>endpoint-7_(\\d+)</guid>")))
      << lines[1];
  const long long seconds = std::stoll(guid[1]);
  EXPECT_GE(seconds, from);
  EXPECT_LE(seconds, to);
  EXPECT_EQ(lines[2], " <memberid>" + member + "</memberid>");
  EXPECT_EQ(lines[3], " <siteid>" + site + "</siteid>");
  EXPECT_EQ(lines[4], " <sysname>" + Trimmed(FileText("/proc/sys/kernel/hostname")) + "</sysname>");
  EXPECT_EQ(lines[5], " <osname>" + OsRelease("PRETTY_NAME") + "</osname>");
  EXPECT_EQ(lines[6], " <osver>" + OsRelease("VERSION_ID") + "</osver>");
  EXPECT_TRUE(std::regex_match(
      lines[7], std::regex(R"( <sysdt>\d{4}-\d\d-\d\d (0\d|1\d|2[0-3]):[0-5]\d:[0-5]\d</sysdt>)")))
      << lines[7];
  EXPECT_EQ(lines[8], " <regtype>RUVO</regtype>");
  EXPECT_EQ(lines[9], "</wplinuxreg>");
}

class InstallE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An install looks for a move under way in /opt and takes the task lock there: an empty
    // private /opt keeps the machine's from steering these tests and from being written.
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private /opt: " << reason);
    ASSERT_TRUE(standin.ok()) << standin.error();
    ASSERT_TRUE(MakeRegistrationKey(sandbox.KeyFile()));
    token = SealRegistrationToken(sandbox.KeyFile(), kPlainToken);
    ASSERT_FALSE(token.empty());
  }

  // An install request; without `token` it carries no token header.
  std::string Request(const std::string& with_token) const {
    return Request(with_token, standin.URL("/agent"));
  }
  std::string Request(const std::string& with_token, const std::string& service_url) const {
    std::vector<std::string> headers = {std::string("X-Request-Id: ") + kTx,
                                        "Orvanta-Platform-Agent-Service-Url: " + service_url,
                                        std::string("Private-Endpoint: ") + kEndpoint};
    if (!with_token.empty()) {
      headers.push_back("Orvanta-Platform-Registration-Token: " + with_token);
    }
    return HttpRequest(Sandbox::kInstallRoute, headers);
  }

  std::string Config() const {
    return sandbox.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary"));
  }

  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), kPartner, kSite, kRegID};
  std::string token;
};

TEST_F(InstallE2ETest, ValidTokenWithoutIniCopiesGeneratesTheFileAndRegisters) {
  const time_t before = WallSeconds();
  PluginRun run = sandbox.Run(Config(), Request(token));
  const time_t after = WallSeconds();

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      NormaliseTimestamp(run.out),
      NotificationResponse(kTx, "install", "success", "Ostrel installed successfully", kRegID))
      << run.log;
  // Generated in the working folder, which is the temporary location; the backup is made from
  // it once the ID is in.
  EXPECT_EQ(FileText(sandbox.Working()), GeneratedIni(kRegID));
  EXPECT_EQ(FileText(sandbox.Backup()), GeneratedIni(kRegID));
  EXPECT_FALSE(std::filesystem::exists(sandbox.Installed()));

  std::vector<Json> records = standin.Records();
  ASSERT_EQ(records.size(), 2u) << run.log;
  EXPECT_EQ(records[0]["method"], "GET");
  EXPECT_EQ(records[0]["target"], std::string("/agent/tokens/") + kPlainToken);
  EXPECT_EQ(records[0]["headers"], Json({{"Orvanta-Agent-OS", "linux"}}));
  EXPECT_EQ(records[1]["method"], "POST");
  EXPECT_EQ(records[1]["target"],
            "/dc/primary/tfr_wplinuxreg.asp?mmid=partner-7&sid=site-9&rty=RUVO");
  EXPECT_EQ(records[1]["headers"]["Orvanta-Agent-OS"], "linux");
  ExpectRegistrationBody(records[1]["body"].get<std::string>(), kPartner, kSite, before, after);

  // The token travels only in the token service's URL: never in the log.
  EXPECT_EQ(run.log.find(kPlainToken), std::string::npos);
  EXPECT_EQ(run.log.find(token), std::string::npos);

  // The outcome is kept for operators, without the token.
  const std::string kept = FileText(LastTaskPath());
  Json record = Json::parse(kept);
  EXPECT_EQ(record.value("route", ""), "installOstrel");
  EXPECT_EQ(record.value("action", ""), "install");
  EXPECT_EQ(record.value("actionStatus", ""), "success");
  EXPECT_EQ(record.value("statusDescription", ""), "Ostrel installed successfully");
  EXPECT_EQ(record.value("legacyRegID", ""), kRegID);
  EXPECT_EQ(record.value("transactionId", ""), kTx);
  EXPECT_EQ(kept.find(kPlainToken), std::string::npos);
  struct stat info{};
  ASSERT_EQ(stat(LastTaskPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(InstallE2ETest, RegisteredAgentIsReportedWithoutAnyOutboundCall) {
  const std::string working = LegacyIni("");
  WriteFileText(sandbox.Installed(), LegacyIni("42"));
  WriteFileText(sandbox.Working(), working);

  PluginRun run = sandbox.Run(Config(), Request(""));

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse(kTx, "install", "success", "Ostrel already installed", "42"))
      << run.log;
  EXPECT_EQ(FileText(sandbox.Installed()), LegacyIni("42"));
  EXPECT_EQ(FileText(sandbox.Working()), working);
  EXPECT_EQ(FileText(sandbox.Backup()), working);  // only the copy between the two was made
  EXPECT_TRUE(standin.Records().empty());
}

TEST_F(InstallE2ETest, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    std::string name;
    std::string installed, working, backup;  // empty: no such file
    std::string description;
  } cases[] = {
      {"no token and no INI copy", "", "", "",
       "Failed to decrypt registration Token with err: Failed to Decrypt RegistrationToken with "
       "error : ErrCiphertextTooShort  and failed to assert legacy config file: no OstrelMobile "
       "found in installation dir " +
           sandbox.TempLocation()},
      {"DCRegId not a number", LegacyIni("12a"), LegacyIni(""), LegacyIni(""),
       "Failed to install Ostrel with err: Invalid DcRegId 12a"},
      {"DCRegId zero in the backup", "", LegacyIni(""), LegacyIni("0"),
       "Failed to install Ostrel with err: Invalid DcRegId 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::pair<std::string, std::string> files[] = {{sandbox.Installed(), c.installed},
                                                         {sandbox.Working(), c.working},
                                                         {sandbox.Backup(), c.backup}};
    for (const auto& [path, content] : files) {
      std::filesystem::remove(path);
      if (!content.empty()) WriteFileText(path, content);
    }

    PluginRun run = sandbox.Run(Config(), Request(""));

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "install", "failure", c.description))
        << run.log;
    Json record = Json::parse(FileText(LastTaskPath()));
    EXPECT_EQ(record.value("actionStatus", ""), "failure");
    EXPECT_EQ(record.value("statusDescription", ""), c.description);
    for (const auto& [path, content] : files) {
      EXPECT_EQ(std::filesystem::exists(path), !content.empty()) << path;
      EXPECT_EQ(FileText(path), content) << path;
    }
  }
  EXPECT_TRUE(standin.Records().empty());
}

// With ProdURL set, the token service is asked only at its scheme, host and port: another one
// gets nothing, and neither does an address with credentials in it. The case that succeeds
// comes last: the stand-in keeps its records.
TEST_F(InstallE2ETest, TheTokenServiceIsAskedOnlyWhereTheConfigurationSays) {
  const std::string port = std::to_string(standin.port());
  const std::string other_port = std::to_string(standin.port() == 65535 ? 1 : standin.port() + 1);
  constexpr char kRefused[] =
      "\" refused: its scheme, host and port are not those of ProdURL, IntURL or QaURL";
  struct Case {
    std::string name;
    std::string configured, requested;
    std::string description;  // empty: success
  } cases[] = {
      {"another host name", standin.URL("/agent"), "http://localhost:" + port + "/agent",
       "Failed to install Ostrel with err: agent service URL \"http://localhost:" + port +
           "/agent" + kRefused},
      {"another port", "http://127.0.0.1:" + other_port + "/agent", standin.URL("/agent"),
       "Failed to install Ostrel with err: agent service URL \"" + standin.URL("/agent") +
           kRefused},
      {"another scheme", standin.URL("/agent"), "https://127.0.0.1:" + port + "/agent",
       "Failed to install Ostrel with err: agent service URL \"https://127.0.0.1:" + port +
           "/agent" + kRefused},
      {"credentials", standin.URL("/agent"), "http://agent:pa55@127.0.0.1:" + port + "/agent",
       "Failed to install Ostrel with err: agent service URL \"http://***@127.0.0.1:" + port +
           "/agent\" refused: it holds a user name or password"},
      {"the configured one, another path", standin.URL("/configured"), standin.URL("/agent"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(sandbox.Working());
    std::filesystem::remove(sandbox.Backup());
    Json config = Json::parse(Config());
    config["ProdURL"] = c.configured;

    PluginRun run = sandbox.Run(config.dump(), Request(token, c.requested));

    EXPECT_EQ(run.status, 0) << run.err;
    if (c.description.empty()) {
      EXPECT_EQ(
          NormaliseTimestamp(run.out),
          NotificationResponse(kTx, "install", "success", "Ostrel installed successfully", kRegID))
          << run.log;
      EXPECT_EQ(standin.Records().size(), 2u);
      continue;
    }
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse(kTx, "install", "failure", c.description))
        << run.log;
    EXPECT_TRUE(standin.Records().empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.Working()));
    EXPECT_EQ(run.log.find("pa55"), std::string::npos) << run.log;
  }
}

TEST_F(InstallE2ETest, RefusingPrimaryAddressFallsBackToTheSecondary) {
  WriteFileText(sandbox.Working(), LegacyIni(""));
  WriteFileText(sandbox.Backup(), LegacyIni(""));
  const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/dc";
  const time_t before = WallSeconds();

  PluginRun run = sandbox.Run(sandbox.Config(closed, standin.URL("/dc/secondary")), Request(token));
  const time_t after = WallSeconds();

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      NormaliseTimestamp(run.out),
      NotificationResponse(kTx, "install", "success", "Ostrel installed successfully", kRegID))
      << run.log;
  EXPECT_EQ(FileText(sandbox.Working()), LegacyIni(kRegID));
  EXPECT_EQ(FileText(sandbox.Backup()), LegacyIni(kRegID));
  EXPECT_NE(run.log.find("failed to reach url - " + closed +
                         "/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=RUVO"),
            std::string::npos)
      << run.log;

  std::vector<Json> records = standin.Records();
  ASSERT_EQ(records.size(), 1u) << run.log;  // the INI copies exist: no token service call
  EXPECT_EQ(records[0]["target"], "/dc/secondary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=RUVO");
  ExpectRegistrationBody(records[0]["body"].get<std::string>(), "M1", "S1", before, after);
}

// Text from outside cannot pass for log lines of its own, nor flush the log's history: a data
// centre's answer with a line feed and a forged line, and a 100 kB transaction ID.
TEST_F(InstallE2ETest, OutsideTextCannotForgeOrFloodLogLines) {
  constexpr char kForged[] = "1999/01/01 00:00:00.000000 box pavlet-plugin tx-x a.cc:1: INFO   ok";
  StandIn dc(sandbox.dir.Path("forging"), kPartner, kSite, kRegID,
             {"--register-status", "500", "--register-body", std::string("busy\n") + kForged});
  ASSERT_TRUE(dc.ok()) << dc.error();
  WriteFileText(sandbox.Working(), LegacyIni(""));
  WriteFileText(sandbox.Backup(), LegacyIni(""));
  const std::string long_tx(100 * 1000, 't');
  const std::string request = HttpRequest(
      Sandbox::kInstallRoute,
      {"X-Request-Id: " + long_tx, "Orvanta-Platform-Agent-Service-Url: " + dc.URL("/agent"),
       std::string("Private-Endpoint: ") + kEndpoint});

  PluginRun run =
      sandbox.Run(sandbox.Config(dc.URL("/dc/primary"), dc.URL("/dc/secondary")), request);

  EXPECT_NE(run.out.find("busy\\n" + std::string(kForged)), std::string::npos) << run.out;
  EXPECT_NE(run.log.find("busy\n\t" + std::string(kForged)), std::string::npos) << run.log;
  for (const std::string& line : SplitLines(run.log)) {
    EXPECT_FALSE(line.starts_with("1999/")) << line;
  }
  EXPECT_NE(run.log.find(" " + long_tx.substr(0, 256) + "... (100000 bytes) "), std::string::npos);
  EXPECT_LT(run.log.size(), 64u * 1024) << "bytes of log";
}

// A configuration that names no key file: the key provisioned once at the default path serves
// (in a private mount over that folder; the folder itself is made when the machine lacks it).
TEST_F(InstallE2ETest, KeyAtTheDefaultPathServesAConfigurationThatNamesNone) {
  const std::string folder = "/etc/pavlet-plugin";
  ASSERT_TRUE(mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) << errno;
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0) << errno;
  WritePrivateFileText(kDefaultTokenKeyFile, FileText(sandbox.KeyFile()));
  Json config = Json::parse(Config());
  config.erase("RegistrationTokenKeyFile");

  PluginRun run = sandbox.Run(config.dump(2), Request(token));

  EXPECT_EQ(
      NormaliseTimestamp(run.out),
      NotificationResponse(kTx, "install", "success", "Ostrel installed successfully", kRegID))
      << run.log;
  EXPECT_EQ(umount(folder.c_str()), 0);
}

}  // namespace
}  // namespace pavlet
