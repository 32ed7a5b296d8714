#include <gtest/gtest.h>

#include "common/json.h"
#include "handler/move_handler.h"
#include "handler/route_handlers.h"
#include "support/capture_log.h"
#include "support/stub_manager.h"
#include "support/temp_dir.h"
#include "token/seal_for_test.h"

namespace pavlet {
namespace {

// A manager whose answers are set by the test; it records the calls it gets.
class FakeManager final : public StubManager {
 public:
  Error EnsureWorkingCopyAndBackup() override { return assert_error; }
  Result<std::uint64_t> CurrentDCRegID(const std::string&) override {
    auto next = checks.empty() ? Result<std::uint64_t>{} : checks.front();
    if (!checks.empty()) checks.erase(checks.begin());
    return next;
  }
  Error InstallOstrel(const std::string&, const std::string& token, const std::string& identity,
                      const ProxySetting* proxy) override {
    installs.push_back(token + "|" + identity + "|" + (proxy ? proxy->IP : "<null>"));
    return install_error;
  }
  Error UninstallOstrel(const std::string&, const ProxySetting* proxy) override {
    uninstalls.push_back(proxy ? proxy->IP : "<null>");
    return uninstall_error;
  }
  Error MoveAgentToSite(const std::string&, const std::string& identity, const std::string& site,
                        const ProxySetting* proxy) override {
    moves.push_back(site + "|" + identity + "|" + (proxy ? proxy->IP : "<null>"));
    if (!move_error && move_record) *move_record = MoveSiteConfig{};
    return move_error;
  }
  std::shared_ptr<MoveSiteConfig> LoadMoveSite() override { return move_record; }

  Error assert_error, install_error, uninstall_error, move_error;
  std::vector<Result<std::uint64_t>> checks;
  std::vector<std::string> installs, uninstalls, moves;
  std::shared_ptr<MoveSiteConfig> move_record;
};

constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

struct RouteFixture {
  RouteFixture() {
    config->RegistrationTokenKeyFile = dir.WritePrivate("key.hex", kKeyHex);
    request.headers.SetKeyValue("X-Request-Id", "tx-7");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
  }
  void Token(const std::string& plain) {
    std::string key;
    for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
    request.headers.SetKeyValue("Orvanta-Platform-Registration-Token",
                                Hex(testing::Seal(plain, key)));
  }
  // "description|action|status|LegacyRegID|error".
  std::string Install() { return Outcome(InstallOstrelHandler(Parts(), request)); }
  std::string Uninstall() { return Outcome(UninstallOstrelHandler(Parts(), request)); }
  std::string Move() { return Outcome(MoveAgent(Parts(), request)); }

  HandlerParts Parts() { return HandlerParts{capture.log, config, mgr}; }
  static std::string Outcome(const protocol::HandlerResult& result) {
    auto body = Json::parse(result.first->body.value());
    return body.value("statusDescription", "") + "|" + body.value("action", "") + "|" +
           body.value("actionStatus", "") + "|" + body.value("LegacyRegID", "") + "|" +
           result.second.Text();
  }

  TempDir dir;
  CaptureLog capture;
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<FakeManager> mgr = std::make_shared<FakeManager>();
  protocol::Request request;
};

TEST(InstallHandlerTest, Outcomes) {
  {
    RouteFixture f;
    f.mgr->checks = {{42, Error()}};
    EXPECT_EQ(f.Install(), "Ostrel already installed|install|success|42|");
    EXPECT_TRUE(f.mgr->installs.empty());
    EXPECT_TRUE(f.capture.Contains("Ostrel already Installed nothing to do ... exiting \n"));
  }
  {
    RouteFixture f;
    f.Token("tok-1");
    f.mgr->assert_error = Error::New("no copies");
    f.mgr->checks = {{0, Error()}, {77, Error()}};
    EXPECT_EQ(f.Install(), "Ostrel installed successfully|install|success|77|");
    EXPECT_EQ(f.mgr->installs, std::vector<std::string>{"tok-1|ep-1|"});
  }
  {
    RouteFixture f;
    f.mgr->checks = {{0, Error()}, {0, Error::New("unreadable")}};
    EXPECT_EQ(f.Install(), "Ostrel installed but DCRegId not found|install|failure||");
    EXPECT_EQ(f.mgr->installs, std::vector<std::string>{"|ep-1|"});  // no token: empty
    EXPECT_TRUE(f.capture.Contains("Unable to read DCRegId after installation. Error: unreadable"));
  }
  {
    RouteFixture f;
    f.mgr->checks = {{0, Error::New("Invalid DcRegId x")}};
    EXPECT_EQ(f.Install(),
              "Failed to install Ostrel with err: Invalid DcRegId x|install|failure||"
              "Failed to install Ostrel with err: Invalid DcRegId x");
  }
  {
    RouteFixture f;
    f.mgr->install_error = Error::New("boom");
    EXPECT_EQ(f.Install(),
              "Failed to install Ostrel with err: boom|install|failure||"
              "Failed to install Ostrel with err: boom");
    EXPECT_TRUE(f.capture.Contains("Terminating Ostrel Installation Utility"));
  }
}

TEST(InstallHandlerTest, TokenAndAssertionBothFailing) {
  RouteFixture f;
  f.mgr->assert_error = Error::New("no OstrelMobile found in installation dir /t");
  const std::string outcome = f.Install();
  EXPECT_EQ(outcome.rfind("Failed to decrypt registration Token with err: Failed to Decrypt "
                          "RegistrationToken",
                          0),
            0u)
      << outcome;
  EXPECT_NE(outcome.find("ErrCiphertextTooShort"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("and failed to assert legacy config file: no OstrelMobile found in "
                         "installation dir /t|install|failure||Failed to decrypt"),
            std::string::npos)
      << outcome;
}

TEST(InstallHandlerTest, UnreadableProxyHeader) {
  RouteFixture f;
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "!!");
  const std::string outcome = f.Install();
  EXPECT_EQ(outcome.rfind("failed to decrypt base64 proxy setting with err: ", 0), 0u) << outcome;
  EXPECT_FALSE(f.capture.Contains("Ostrel Installation process started"));
}

TEST(UninstallHandlerTest, ProxyHeaderAndOutcomes) {
  struct Case {
    std::optional<std::string> header;
    std::string prefix;
  } cases[] = {
      {std::nullopt, "Failed to Unmarshal Proxy Details with err: "},
      {"", "Failed to Unmarshal Proxy Details with err: "},
      {"!!", "Failed to decrypt base64 proxy setting with err: "},
      {"bm90IGpzb24=", "Failed to Unmarshal Proxy Details with err: "},          // "not json"
      {"eyJQb3J0IjoiODAifQ==", "Failed to Unmarshal Proxy Details with err: "},  // Port text
  };
  for (const auto& c : cases) {
    RouteFixture f;
    if (c.header) f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", *c.header);
    const std::string outcome = f.Uninstall();
    EXPECT_EQ(outcome.rfind(c.prefix, 0), 0u) << outcome;
    EXPECT_NE(outcome.find("|uninstall|failure||" + c.prefix), std::string::npos) << outcome;
    EXPECT_TRUE(f.mgr->uninstalls.empty());
  }
  RouteFixture f;
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  EXPECT_EQ(f.Uninstall(), "Ostrel Uninstalled successfully|uninstall|success||");
  EXPECT_EQ(f.mgr->uninstalls, std::vector<std::string>{"10.1.1.1"});
  f.mgr->uninstall_error = Error::New("exit status 2");
  EXPECT_EQ(f.Uninstall(),
            "Failed to uninstall Ostrel with error : exit status 2|uninstall|"
            "failure||Failed to uninstall Ostrel with error : exit status 2");
  EXPECT_TRUE(f.capture.Contains("Failed-To-UnInstallOstrel Failed to uninstall Ostrel"));
}

TEST(InstallHandlerTest, MoveUnderWayRunsFirst) {
  struct Case {
    bool initiated;
    std::string site;
    bool moves;
  } cases[] = {{true, "S7", true}, {false, "S7", false}, {true, "", false}};
  for (const auto& c : cases) {
    RouteFixture f;
    f.mgr->move_record = std::make_shared<MoveSiteConfig>(MoveSiteConfig{c.initiated, c.site});
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
    f.mgr->checks = {{42, Error()}};
    const std::string outcome = f.Install();
    if (!c.moves) {
      EXPECT_EQ(outcome, "Ostrel already installed|install|success|42|");
      EXPECT_TRUE(f.mgr->moves.empty());
      continue;
    }
    EXPECT_EQ(outcome, "Successfully moved agent to site S7|moveAgent|success||");
    EXPECT_EQ(f.mgr->moves, std::vector<std::string>{"S7|ep-1|10.1.1.1"});
    EXPECT_TRUE(f.capture.Contains("INFO   start move agent task\n"));
    EXPECT_TRUE(f.capture.Contains(
        "Check config values of moveagent cfg: IsMoveSiteInitiated true MoveToSite S7\n"));
    EXPECT_TRUE(
        f.capture.Contains("updated config values IsMoveSiteInitiated: false and SiteId:  \n"));
    EXPECT_FALSE(f.capture.Contains("Ostrel Installation process started"));
    EXPECT_FALSE(f.capture.Contains("Terminating Ostrel Installation Utility"));
  }
}

TEST(InstallHandlerTest, FailedMoveIsLoggedAndTheInstallGoesOn) {
  RouteFixture f;
  f.mgr->move_record = std::make_shared<MoveSiteConfig>(MoveSiteConfig{true, "S7"});
  f.mgr->move_error = Error::New("exit status 3");
  f.mgr->checks = {{0, Error()}, {77, Error()}};
  EXPECT_EQ(f.Install(), "Ostrel installed successfully|install|success|77|");
  EXPECT_EQ(f.mgr->moves, std::vector<std::string>{"S7|ep-1|"});  // no proxy header: no IP
  EXPECT_EQ(f.mgr->installs.size(), 1u);
  EXPECT_TRUE(f.capture.Contains(
      "moveAgent failed now continue with normal process. Failed with error: exit status 3"));
  EXPECT_TRUE(f.mgr->move_record->IsMoveSiteInitiated);
}

// A body that fails while it is read.
class BrokenBody final : public protocol::BodyReader {
 public:
  Result<std::size_t> Read(char*, std::size_t) override {
    return {0, Error::New("unexpected EOF")};
  }
};

TEST(MoveHandlerTest, TaskInput) {
  struct Case {
    std::shared_ptr<protocol::BodyReader> body;
    std::string site;
    std::string logged;  // a piece of the error line; empty when nothing is logged as an error
  } cases[] = {
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9"), "S1", ""},
      // Line breaks are skipped; keys match in any case; only the first JSON value is read.
      {std::make_shared<protocol::StringBody>(
           "eyJERVNUX1NJVEVfSUQiOiAiUzEiLCAib3RoZXIiOiAxfSB0c\r\nmFpbGluZw==\n"),
       "S1", ""},
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTXCIxIn0="), "S\"1", ""},
      {std::make_shared<protocol::StringBody>("e30="), "", ""},
      {std::make_shared<protocol::StringBody>(""), "", ""},
      {std::make_shared<protocol::StringBody>(R"({"dest_site_id":"S1"})"), "",
       "moveAgent getTaskInput failed to decode the task input with error : illegal base64 data at "
       "input byte 0"},
      {std::make_shared<protocol::StringBody>("e30"), "", "illegal base64 data"},
      {std::make_shared<protocol::StringBody>("bm90IGpzb24="), "", "failed to decode"},
      {std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiA1fQ=="), "",
       "failed to decode"},
      {nullptr, "", "moveAgent getTaskInput failed as no request body was present"},
      {std::make_shared<BrokenBody>(), "",
       "moveAgent getTaskInput failed as error occur while read request body : *unexpected EOF"},
  };
  for (const auto& c : cases) {
    RouteFixture f;
    f.request.body = c.body;
    EXPECT_EQ(GetSiteFromTaskInput(*f.capture.log, "tx-7", f.request), c.site) << c.logged;
    const bool error_logged = f.capture.Contains("ERROR");
    EXPECT_EQ(error_logged, !c.logged.empty()) << f.capture.Dump();
    if (!c.logged.empty()) {
      EXPECT_TRUE(f.capture.Contains(c.logged)) << f.capture.Dump();
    }
  }
}

TEST(MoveHandlerTest, Outcomes) {
  RouteFixture f;
  f.request.body = std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9");
  // The move request reads no proxy header.
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  EXPECT_EQ(f.Move(), "Successfully moved agent to site S1|moveAgent|success||");
  EXPECT_EQ(f.mgr->moves, std::vector<std::string>{"S1|ep-1|<null>"});

  f.request.body = std::make_shared<protocol::StringBody>("");
  f.mgr->move_error = Error::New("ErrBlankSiteID");
  EXPECT_EQ(f.Move(),
            "Failed to move agent with err: ErrBlankSiteID|moveAgent|failure||"
            "Failed to move agent with err: ErrBlankSiteID");
  EXPECT_TRUE(f.capture.Contains("moveAgent Failed to move agent with Error: ErrBlankSiteID"));
}

}  // namespace
}  // namespace pavlet
