#include "app/config_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/json.h"
#include "config/config.h"
#include "fakes/capture_log.h"
#include "harness/e2e_sandbox.h"

namespace pavlet::app {
namespace {

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A configuration that checks clean: the sandbox's folders, routes and web post addresses, a
// usable key file, and agent service URLs.
class ConfigCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { WritePrivateFileText(sandbox.KeyFile(), std::string(kKey) + "\n"); }

  Json Clean() const {
    Json config = Json::parse(sandbox.Config("https://127.0.0.1:1/dc", "https://dc.invalid/b"));
    config["ProdURL"] = "https://agent.invalid/prod";
    config["IntURL"] = "https://[::1]:8080/int";
    config["QaURL"] = "";
    config["CommandTimeoutInSeconds"] = 600;
    return config;
  }

  std::vector<std::string> Check(const std::string& text) const {
    return CheckConfigFile(*log.log, sandbox.dir.Write("check.json", text));
  }

  CaptureLog log;
  Sandbox sandbox;
};

TEST_F(ConfigCheckTest, LinesForEachKindOfMistake) {
  const std::string missing_dir = sandbox.dir.Path("gone");
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::vector<std::string> lines;
  } cases[] = {
      {"clean", [](Json&) {}, {}},
      {"time limits unset",
       [](Json& c) {
         c.erase("CommandTimeoutInSeconds");
         c["WebClientConfig"]["TimeoutMinute"] = 0;
       },
       {"warning: WebClientConfig.TimeoutMinute is not set: an outbound request ends after 600 s, "
        "or when no byte moved for 60 s",
        "warning: CommandTimeoutInSeconds is not set: a program the plug-in runs is stopped after "
        "1800 s"}},
      {"routes",
       [](Json& c) {
         c["pluginPath"].erase("moveAgent");
         c["pluginPath"]["regenerateregid"] = "/pavlet/{id";
         c["pluginPath"]["forceregenerateregid"] = "pavlet/force";
         c["pluginPath"]["uninstallOstrel"] = "/pavlet/installOstrel";
       },
       {"error: pluginPath.uninstallOstrel \"/pavlet/installOstrel\" is also the path of "
        "pluginPath.installOstrel, which takes its requests",
        "error: pluginPath.regenerateregid \"/pavlet/{id\" is not a valid path template",
        "error: pluginPath.forceregenerateregid \"pavlet/force\" is not a valid path template",
        "error: pluginPath.moveAgent is missing: no request reaches that route"}},
      {"template variables",
       [](Json& c) {
         c["pluginPath"]["regenerateregid"] = "/pavlet/{id:[0-9]+}/regen";
         c["pluginPath"]["moveAgent"] = "/pavlet/{id:[}";
       },
       {"error: pluginPath.moveAgent \"/pavlet/{id:[}\" is not a valid path template"}},
      {"urls",
       [](Json& c) {
         c["PrimaryWebPostURL"] = "dc.invalid/post";
         c["SecondaryWebPostURL"] = "ftp://user:secret@dc.invalid/";
         c["ProdURL"] = "https://";
         c["QaURL"] = "http://host:port/";
       },
       {"error: PrimaryWebPostURL is not an http or https URL",
        "error: SecondaryWebPostURL is not an http or https URL",
        "error: ProdURL is not an http or https URL", "error: QaURL is not an http or https URL"}},
      {"no agent service URLs",
       [](Json& c) {
         c["ProdURL"] = "";
         c.erase("IntURL");
       },
       {"warning: ProdURL, IntURL and QaURL are not set: an install sends the registration token "
        "to whatever agent service URL its request names"}},
      {"plain http",
       [](Json& c) {
         c["SecondaryWebPostURL"] = "http://user:secret@dc.invalid/";
         c["QaURL"] = "HTTP://[::1]:8080/qa";
       },
       {"warning: SecondaryWebPostURL is a plain http URL: what is sent to it can be read and "
        "changed on the way",
        "warning: QaURL is a plain http URL: what is sent to it can be read and changed on the "
        "way"}},
      // The default key file is the machine's; the tests that provision it do so in a private
      // mount of their own.
      {"no key file named",
       [](Json& c) { c.erase("RegistrationTokenKeyFile"); },
       {"warning: RegistrationTokenKeyFile is not set: the default key file "
        "\"/etc/pavlet-plugin/registration-token.key\" does not exist yet: installs from a "
        "registration token will fail"}},
      {"key file not there yet",
       [&](Json& c) { c["RegistrationTokenKeyFile"] = missing_dir + "/key"; },
       {"warning: RegistrationTokenKeyFile \"" + missing_dir +
        "/key\" does not exist yet: installs from a registration token will fail"}},
      {"unreadable key file",
       [&](Json& c) {
         std::filesystem::create_directories(sandbox.dir.Path("keys"));
         std::filesystem::permissions(sandbox.dir.Path("keys"), std::filesystem::perms::owner_all);
         c["RegistrationTokenKeyFile"] = sandbox.dir.Path("keys");
       },
       {"error: registration token key is unavailable: read " + sandbox.dir.Path("keys") +
        ": is a directory"}},
      {"folders",
       [&](Json& c) {
         c["KorvaneTempLocationLinuxDarwin"] = missing_dir;
         c["TempLocation"] = "restore";
       },
       {"warning: KorvaneTempLocationLinuxDarwin \"" + missing_dir + "\" is not an existing folder",
        "warning: TempLocation \"restore\" is not an existing folder inside "
        "KorvaneInstallationDirLinux"}},
      {"unset folders",
       [](Json& c) {
         c.erase("KorvaneTempLocationLinuxDarwin");
         c["KorvaneInstallationDirLinux"] = "";
       },
       {"warning: KorvaneTempLocationLinuxDarwin is not set",
        "warning: KorvaneInstallationDirLinux is not set"}},
      {"retries and certificates",
       [](Json& c) {
         c["QEXHelpDeskRetryCount"] = -1;
         c["LegacyServicesRegisterRetryCount"] = -3;
         c["ValidateSSLCertificate"] = false;
       },
       {"warning: QEXHelpDeskRetryCount is negative (-1): the help-desk tool is never run",
        "warning: LegacyServicesRegisterRetryCount is negative (-3): the legacy units are never "
        "started",
        "warning: ValidateSSLCertificate is false: server certificates are not verified"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = Clean();
    c.change(config);
    EXPECT_EQ(Check(config.dump()), c.lines);
  }
}

// Every place the plug-in would run, read or write as root and another user could change is an
// error, however far down it lies.
TEST_F(ConfigCheckTest, UnsafePathsAreErrors) {
  const std::string ostrel = sandbox.dir.Path("ostrel");
  WriteFileText(ostrel + "/OstrelUninstall.sh", "#!/bin/bash\n");
  WriteFileText(ostrel + "/QEXHelpDesk", "#!/bin/sh\n");
  ASSERT_EQ(chown((ostrel + "/QEXHelpDesk").c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(sandbox.TempLocation().c_str(), 0777), 0);
  ASSERT_EQ(chmod(sandbox.KeyFile().c_str(), 0640), 0);
  EXPECT_EQ(Check(Clean().dump()),
            (std::vector<std::string>{
                "error: registration token key is unavailable: unsafe path " + sandbox.KeyFile() +
                    ": readable by group 0",
                "error: unsafe path " + sandbox.TempLocation() + ": writable by others",
                "error: unsafe path " + ostrel + "/QEXHelpDesk: owned by uid 65534"}));

  // The configuration file itself: nothing further is read from it.
  ASSERT_EQ(chmod(sandbox.dir.path().c_str(), 0777), 0);
  EXPECT_EQ(Check(Clean().dump()),
            std::vector<std::string>{"error: reading the configuration file (" +
                                     sandbox.dir.Path("check.json") + ") failed: unsafe path " +
                                     sandbox.dir.path() + ": writable by others"});
}

TEST_F(ConfigCheckTest, KeyFileContentIsNeverShown) {
  const std::string bad_keys[] = {std::string(kKey).substr(1),  // 63 digits
                                  "zz" + std::string(kKey).substr(2), std::string(kKey) + "00"};
  for (const std::string& key : bad_keys) {
    SCOPED_TRACE(key);
    WritePrivateFileText(sandbox.KeyFile(), key);
    std::vector<std::string> lines = Check(Clean().dump());
    ASSERT_EQ(lines,
              std::vector<std::string>{"error: registration token key is unavailable: " +
                                       sandbox.KeyFile() + " does not hold 64 hexadecimal digits"});
  }
}

TEST_F(ConfigCheckTest, UnreadableFileStopsTheCheck) {
  const std::string path = sandbox.dir.Path("missing.json");
  const std::pair<std::string, std::string> cases[] = {
      {"{\"pluginPath\": ", "failed: unexpected end of JSON input"},
      {R"({"maxLogFileSizeInMB": "20"})", "cannot unmarshal string"},
      {"[]", "cannot unmarshal array"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> lines = Check(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error: reading the configuration file (")) << lines[0];
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
  }
  EXPECT_EQ(CheckConfigFile(*log.log, path),
            std::vector<std::string>{"error: reading the configuration file (" + path +
                                     ") failed: open " + path + ": no such file or directory"});
}

// The example the README points operators to, with its placeholders filled in as the run script
// does.
TEST_F(ConfigCheckTest, ExampleConfigurationChecksClean) {
  std::string text = FileText(PAVLET_SOURCE_DIR "/examples/pavlet_agent_plugin_cfg.json");
  ASSERT_FALSE(text.empty());
  std::filesystem::create_directories(sandbox.dir.Path("korvane/temp"));
  WritePrivateFileText(sandbox.dir.Path("registration_token.key"), kKey);
  for (const auto& [placeholder, value] :
       {std::pair<std::string, std::string>{"@SANDBOX@", sandbox.dir.path()},
        {"@AGENT_URL@", "https://127.0.0.1:8080/agent"},
        {"@DC_URL@", "https://127.0.0.1:8080/dc"}}) {
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) {
      text.replace(at, placeholder.size(), value);
    }
  }
  EXPECT_EQ(Check(text), std::vector<std::string>{});
}

// The example the package installs: a real machine's settings, checked before its folders and
// key file exist, finds nothing worse than warnings.
TEST_F(ConfigCheckTest, MachineExampleHasWarningsOnly) {
  const std::string text =
      FileText(PAVLET_SOURCE_DIR "/examples/machine/pavlet_agent_plugin_cfg.json");
  ASSERT_FALSE(text.empty());
  for (const std::string& line : Check(text)) EXPECT_TRUE(line.starts_with("warning: ")) << line;
}

TEST_F(ConfigCheckTest, ExitStatusFollowsErrorsNotWarnings) {
  Json config = Clean();
  config["ValidateSSLCertificate"] = false;
  std::ostringstream out;
  EXPECT_EQ(RunConfigCheck(sandbox.dir.Write("warn.json", config.dump()), out), 0);
  EXPECT_EQ(out.str(),
            "warning: ValidateSSLCertificate is false: server certificates are not "
            "verified\n");

  config["PrimaryWebPostURL"] = "nowhere";
  out.str("");
  EXPECT_EQ(RunConfigCheck(sandbox.dir.Write("error.json", config.dump()), out), 1);
  EXPECT_EQ(out.str(),
            "error: PrimaryWebPostURL is not an http or https URL\n"
            "warning: ValidateSSLCertificate is false: server certificates are not verified\n");
}

}  // namespace
}  // namespace pavlet::app
