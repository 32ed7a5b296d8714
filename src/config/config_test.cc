/*
 * Runs the configuration reader on small JSON files in a temporary folder and checks the record,
 * the error and the log lines it gives. The fixture opens a debug-level log in that folder before
 * a test starts. Most tests pass their JSON text to the fixture's helper, which writes it to a
 * file and reads it back; the tests about logging call the reader themselves, because they need
 * the path to find it again in the log text.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string_view>

#include "common/coded_error.h"
#include "fakes/temp_dir.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

// The route keys the configuration is read for; the route table holds the plug-in's own.
constexpr std::string_view kRouteKeys[] = {"installOstrel", "uninstallOstrel", "regenerateregid",
                                           "forceregenerateregid", "moveAgent"};

// log_ is declared after dir_ and so is destroyed before it: the fixture lets go of the log before
// the folder object that holds the log's file goes away.
class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    logger::Config log;
    log.file_name = dir_.Path("plugin.log");
    // The tests at the end look for the line about the search for the file and the one about
    // success, both written at debug level; a higher level here would make them fail.
    log.level = logger::DebugLevel();
    log.destination = logger::FileDestination();
    auto updated = logger::Update(log);
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference log_
    // without checking it.
    ASSERT_FALSE(updated.err());
    log_ = updated.value();
  }

  // Uses one file name for every call, so a second read in the same test finds the new text at the
  // same path. A test that needs the path calls ReadConfigFromJSON directly.
  Result<std::shared_ptr<PluginConfig>> Read(std::string_view json) {
    return ReadConfigFromJSON(*log_, dir_.Write("cfg.json", json), kRouteKeys);
  }

  TempDir dir_;
  std::shared_ptr<logger::Log> log_;
};

// Gives the keys values that mostly differ from one another and from the defaults, so that a key
// decoded into the wrong field shows up. "SomethingNew" stands for an unknown key: its nested
// value must be skipped without an error.
TEST_F(ConfigFileTest, ReadsEveryKeyTheFileCarries) {
  auto got = Read(R"({
    "pluginPath": {"installOstrel": "/pavlet/installOstrel", "uninstallOstrel": "/u",
                   "regenerateregid": "/r", "forceregenerateregid": "/f", "moveAgent": "/m"},
    "logLevel": "TRACE", "maxLogFileSizeInMB": 7, "oldLogFileToKeep": 3,
    "Environment": "QA", "ProdURL": "https://prod", "IntURL": "https://int", "QaURL": "https://qa",
    "PrimaryWebPostURLQA": "https://p-qa", "UpdateURLPROD": "https://u-prod",
    "PrimaryWebPostURL": "https://p", "SecondaryWebPostURL": "https://s",
    "TempLocation": "tmp", "KorvaneTempLocationLinuxDarwin": "/kt",
    "OstrelInstallationDirLinux": "/od", "KorvaneInstallationDirLinux": "/kd",
    "OstrelUninstallLinux": "/od/uninstall.sh", "StopProcessSleepInSeconds": 2,
    "QEXHelpDeskSleepInSeconds": 3, "QEXHelpDeskRetryCount": 4,
    "QEXHelpDeskRetryDelayInSeconds": 5, "LegacyServicesRegisterRetryCount": 6,
    "LegacyServicesRegisterRetryDelayInSeconds": 7,
    "WebClientConfig": {"MaxIdleConns": 10, "TimeoutMinute": 2, "UseIEProxy": true,
                        "ProxySetting": {"IP": "10.0.0.1", "Port": 3128, "Protocol": "http"}},
    "ValidateSSLCertificate": true, "RegistrationTokenKeyFile": "/etc/key.hex",
    "LegacyServices": ["a", "b"], "IsUninstalled": false, "OstrelSetupDir": "/x",
    "DeleteFileRetryCount": 9, "SomethingNew": {"nested": [1, 2]},
    "TaskLockWaitInSeconds": 0, "CommandTimeoutInSeconds": 600
  })");
  // Stops the test on a failed read, since the next line dereferences the record.
  ASSERT_TRUE(got.ok()) << got.err().Text();
  const PluginConfig& c = *got.value();
  EXPECT_EQ(c.PluginPath.at("installOstrel"), "/pavlet/installOstrel");
  EXPECT_EQ(c.PluginPath.at("uninstallOstrel"), "/u");
  EXPECT_EQ(c.PluginPath.at("regenerateregid"), "/r");
  EXPECT_EQ(c.PluginPath.at("forceregenerateregid"), "/f");
  EXPECT_EQ(c.PluginPath.at("moveAgent"), "/m");
  EXPECT_EQ(c.LogLevel, logger::TraceLevel());
  EXPECT_EQ(c.MaxLogFileSizeInMB, 7);
  EXPECT_EQ(c.OldLogFileToKeep, 3);
  EXPECT_EQ(c.Environment, "QA");
  EXPECT_EQ(c.QaURL, "https://qa");
  EXPECT_EQ(c.PrimaryWebPostURLQA, "https://p-qa");
  EXPECT_EQ(c.UpdateURLPROD, "https://u-prod");
  EXPECT_EQ(c.SecondaryWebPostURL, "https://s");
  EXPECT_EQ(c.KorvaneTempLocationLinuxDarwin, "/kt");
  EXPECT_EQ(c.OstrelUninstallLinux, "/od/uninstall.sh");
  EXPECT_EQ(c.StopProcessSleepInSeconds, 2);
  EXPECT_EQ(c.QEXHelpDeskRetryDelayInSeconds, 5);
  EXPECT_EQ(c.LegacyServicesRegisterRetryDelayInSeconds, 7);
  // Must be an ASSERT: reading through an empty optional is undefined behaviour, so the checks
  // below may run only when the object is there.
  ASSERT_TRUE(c.WebClientConfig.has_value());
  EXPECT_EQ(c.WebClientConfig->MaxIdleConns, 10);
  EXPECT_EQ(c.WebClientConfig->TimeoutMinute, 2);
  EXPECT_TRUE(c.WebClientConfig->UseIEProxy);
  EXPECT_EQ(c.WebClientConfig->ProxySetting.IP, "10.0.0.1");
  EXPECT_EQ(c.WebClientConfig->ProxySetting.Port, 3128);
  EXPECT_EQ(c.WebClientConfig->ProxySetting.Protocol, "http");
  EXPECT_TRUE(c.ValidateSSLCertificate);
  EXPECT_EQ(c.RegistrationTokenKeyFile, "/etc/key.hex");
  EXPECT_EQ(c.TaskLockWaitInSeconds, 0);  // an explicit 0 is kept, not taken for "missing"
  EXPECT_EQ(c.CommandTimeoutInSeconds, 600);
}

TEST_F(ConfigFileTest, KeysMatchWithoutRegardToCase) {
  auto got = Read(R"({"PLUGINPATH": {"INSTALLOSTREL": "/i", "MoveAgent": "/m"},
    "maxlogfilesizeinmb": 5, "environment": "INT", "webclientconfig": {"maxidleconns": 4,
    "proxysetting": {"ip": "h", "port": 1}}, "validatesslcertificate": true})");
  ASSERT_TRUE(got.ok()) << got.err().Text();
  // The file spells the key "INSTALLOSTREL", yet the map is asked for "installOstrel": entries are
  // stored under the spelling in kRouteKeys, not the file's, so callers can look them up exactly.
  EXPECT_EQ(got.value()->PluginPath.at("installOstrel"), "/i");
  EXPECT_EQ(got.value()->PluginPath.at("moveAgent"), "/m");
  EXPECT_EQ(got.value()->MaxLogFileSizeInMB, 5);
  EXPECT_EQ(got.value()->Environment, "INT");
  ASSERT_TRUE(got.value()->WebClientConfig.has_value());
  EXPECT_EQ(got.value()->WebClientConfig->MaxIdleConns, 4);
  EXPECT_EQ(got.value()->WebClientConfig->ProxySetting.IP, "h");
  EXPECT_EQ(got.value()->WebClientConfig->ProxySetting.Port, 1);
  EXPECT_TRUE(got.value()->ValidateSSLCertificate);
  // Missing: the task lock waits five minutes, programs run without a time limit.
  EXPECT_EQ(got.value()->TaskLockWaitInSeconds, 300);
  EXPECT_EQ(got.value()->CommandTimeoutInSeconds, 0);
}

// The log level is the lenient key: the number 50 or a null gives INFO, where a wrong type in
// another key fails the whole read. Letter case is ignored, but blanks are not trimmed, so "
// debug" is an unknown name and also gives INFO.
TEST_F(ConfigFileTest, LogLevelNeverFails) {
  struct Case {
    std::string json;
    const logger::LogLevel& want;
  } cases[] = {
      {R"({"LOGLEVEL": "debug"})", logger::DebugLevel()},
      {R"({"logLevel": "de bug"})", logger::InfoLevel()},
      {R"({"logLevel": " debug"})", logger::InfoLevel()},
      {R"({"logLevel": 50})", logger::InfoLevel()},
      {R"({"logLevel": null})", logger::InfoLevel()},
      {R"({"logLevel": "off"})", logger::Off()},
      {R"({})", logger::InfoLevel()},
  };
  for (const auto& c : cases) {
    auto got = Read(c.json);
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.err().Text();
    EXPECT_EQ(got.value()->LogLevel, c.want) << c.json;
  }
}

// Null counts as missing, while an empty object counts as present with its limits left at 0. Code
// that uses the optional can therefore tell "not configured" from "configured with defaults".
TEST_F(ConfigFileTest, WebClientConfigIsAbsentUnlessAnObject) {
  struct Case {
    std::string json;
    bool present;
  } cases[] = {
      {R"({})", false},
      {R"({"WebClientConfig": null})", false},
      {R"({"WebClientConfig": {}})", true},
      {R"({"WebClientConfig": {"DialTimeoutSecond": 1}})", true},
  };
  for (const auto& c : cases) {
    auto got = Read(c.json);
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.err().Text();
    EXPECT_EQ(got.value()->WebClientConfig.has_value(), c.present) << c.json;
  }
}

// Most cases begin with a valid "Environment", so they also show that one good member does not
// rescue the record. The types are strict: "20" is no number, 1.5 is no whole number, and 0 is no
// boolean. Errors inside nested objects, such as the text "80" for the proxy's port, fail the read
// too.
TEST_F(ConfigFileTest, WrongTypesAndBrokenJSONGiveNoRecord) {
  const std::string cases[] = {
      R"({"Environment": "QA", "maxLogFileSizeInMB": "20"})",
      R"({"Environment": "QA", "oldLogFileToKeep": 1.5})",
      R"({"Environment": "QA", "ValidateSSLCertificate": "true"})",
      R"({"Environment": "QA", "pluginPath": "/pavlet"})",
      R"({"Environment": "QA", "pluginPath": {"moveAgent": 1}})",
      R"({"Environment": "QA", "WebClientConfig": "none"})",
      R"({"Environment": "QA", "WebClientConfig": {"ProxySetting": {"Port": "80"}}})",
      R"({"Environment": "QA", "LegacyServices": "one"})",
      R"({"Environment": "QA", "IsUninstalled": 0})",
      R"({"Environment": "QA", "StartProcessSleepInSeconds": "1"})",
      R"(["Environment", "QA"])",
      R"({"Environment": "QA",)",
      "",
  };
  for (const auto& json : cases) {
    auto got = Read(json);
    EXPECT_FALSE(got.ok()) << json;
  }
}

TEST_F(ConfigFileTest, EachReadStartsFromTheDefaults) {
  auto first =
      Read(R"({"Environment": "PROD", "ProdURL": "https://p", "TaskLockWaitInSeconds": 5})");
  ASSERT_TRUE(first.ok());
  auto second = Read(R"({"Environment": "QA"})");
  ASSERT_TRUE(second.ok());
  // Compares the pointers, not the contents. Both records are still held here, so different
  // addresses prove that the second read made a new object.
  EXPECT_NE(first.value(), second.value());
  // The file was overwritten by the second read, but the first record keeps what it was given.
  EXPECT_EQ(first.value()->Environment, "PROD");
  // Neither the URL nor the wait of 5 seconds from the first file may leak into the second record,
  // which named neither.
  EXPECT_EQ(second.value()->ProdURL, "");
  EXPECT_EQ(second.value()->TaskLockWaitInSeconds, 300);
  // Certificates are verified unless the file says false.
  EXPECT_TRUE(second.value()->ValidateSSLCertificate);
  auto unverified = Read(R"({"ValidateSSLCertificate": false})");
  ASSERT_TRUE(unverified.ok());
  EXPECT_FALSE(unverified.value()->ValidateSSLCertificate);
}

// Reading stops at the brace that closes the first value. The second object must not override
// "QA", and the broken text after it must not cause a parse error.
TEST_F(ConfigFileTest, OnlyTheFirstJSONValueIsRead) {
  auto got = Read(R"({"Environment": "QA"} {"Environment": "INT"} not json at all {)");
  ASSERT_TRUE(got.ok()) << got.err().Text();
  EXPECT_EQ(got.value()->Environment, "QA");
}

TEST_F(ConfigFileTest, UnreadableFileIsLoggedAndReturned) {
  const std::string folder = dir_.Path("folder.json");
  // A folder in place of the file makes the read fail even for root, which a file without read
  // permission would not.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (const std::string& path : {folder, dir_.Path("missing.json")}) {
    auto got = ReadConfigFromJSON(*log_, path, kRouteKeys);
    ASSERT_FALSE(got.ok()) << path;
    // The caller can tell from the error alone which file failed, whichever of the two ways it
    // went wrong.
    EXPECT_NE(got.err().Text().find(path), std::string::npos) << got.err().Text();
  }
  const std::string log = dir_.Read("plugin.log");
  EXPECT_NE(log.find("Looking for JSON config file (" + folder + ")"), std::string::npos) << log;
  // Checks the level, the code and the error text as one piece up to the line break, so that
  // nothing may be added after the reason. Only the folder's line is compared in full.
  EXPECT_NE(log.find("ERROR  Unable-To-Parse-Data Reading configuration from JSON (" + folder +
                     ") failed: read " + folder + ": is a directory\n"),
            std::string::npos)
      << log;
}

// An empty object is enough for success, as no key is required.
TEST_F(ConfigFileTest, SuccessIsLoggedAtDebugLevel) {
  const std::string path = dir_.Write("cfg.json", "{}");
  ASSERT_TRUE(ReadConfigFromJSON(*log_, path, kRouteKeys).ok());
  EXPECT_NE(dir_.Read("plugin.log")
                .find("DEBUG  Configuration has been read from JSON (" + path + ") successfully\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pavlet
