#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/manager_fixture.h"
#include "fakes/token_header.h"
#include "handler/dispatch.h"
#include "handler/move_handler.h"
#include "handler/route_handlers.h"

namespace pavlet {
namespace {

// The route handlers over the real manager in its in-memory environment.
struct RouteFixture : ManagerFixture {
  RouteFixture() {
    config->RegistrationTokenKeyFile = PutTestKeyFile(*env, dir.Path("key.hex"));
    request.headers.SetKeyValue("X-Request-Id", "tx-7");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
  }
  void Token(const std::string& plain) {
    request.headers.SetKeyValue("Orvanta-Platform-Registration-Token", SealedTokenHeader(plain));
  }
  // Both temporary copies registered as `id`; the data centre takes an uninstall and registers
  // anew as 99.
  void Registered(const std::string& id) {
    Put("temp/OstrelMobile.ini", LegacyIni(id));
    Put("temp/OstrelMobile.ini.backup", LegacyIni(id));
    dc->Answer("http://primary/tfr_wpagentuninstallpid.asp", 200, "done");
    dc->Answer("http://primary/tfr_wplinuxreg.asp", 200, "OK|x|99");
  }
  void MoveRecord(bool initiated, const std::string& site) {
    env->Put(MoveSiteFile(), Json{{"IsMoveSiteInitiated", initiated}, {"MoveToSite", site}}.dump());
  }
  bool MoveUnderWayOnFile() const {
    return Json::parse(env->Get(MoveSiteFile())).value("IsMoveSiteInitiated", false);
  }
  // "description|action|status|LegacyRegID|error".
  std::string Install() {
    last = RunRoute(*FindRouteEntry("installOstrel"), Parts(), Task(), request);
    return Outcome(last);
  }
  // Whether the last install answered with its closing line, which dispatch logs.
  bool Closed() const {
    return last.closing_line &&
           last.closing_line->format == "Terminating Ostrel Installation Utility";
  }
  std::string Uninstall() {
    return Outcome(RunRoute(*FindRouteEntry("uninstallOstrel"), Parts(), Task(), request));
  }
  std::string Move() {
    return Outcome(RunRoute(*FindRouteEntry("moveAgent"), Parts(), Task(), request));
  }
  pavlet::Task Task() const {
    return TaskOf(request, "tx-7", "https://service.example", env->Now());
  }

  HandlerParts Parts() { return HandlerParts{capture.log, config, shared_manager(), env}; }
  static std::string Outcome(const RouteOutcome& outcome) {
    const SetupInstallNotification& n = outcome.notification;
    return n.StatusDescription + "|" + n.Action + "|" + n.ActionStatus + "|" + n.LegacyRegID + "|" +
           (outcome.LoggedError() ? *outcome.LoggedError() : "");
  }
  std::string Script() const { return dir.Path("install/OstrelUninstall.sh"); }
  RouteOutcome last;

  protocol::Request request;
};

TEST(InstallHandlerTest, Outcomes) {
  {
    RouteFixture f;
    f.Put("install/OstrelMobile.ini", LegacyIni("42"));
    f.Put("temp/OstrelMobile.ini", LegacyIni("42"));
    EXPECT_EQ(f.Install(), "Ostrel already installed|install|success|42|");
    EXPECT_TRUE(f.dc->sent.empty());
    EXPECT_TRUE(f.capture.Contains("Ostrel already Installed nothing to do ... exiting \n"));
  }
  {
    // No copies anywhere: the token's partner details make the file, then it registers.
    RouteFixture f;
    f.Token("tok-1");
    f.dc->Answer("http://primary", 200, "OK|x|77");
    EXPECT_EQ(f.Install(), "Ostrel installed successfully|install|success|77|");
    EXPECT_EQ(f.tokens->tokens, std::vector<std::string>{"tok-1"});
    ASSERT_EQ(f.dc->sent.size(), 1u);
    EXPECT_NE(f.dc->sent[0].body.find("<guid>ep-1_1700000000</guid>"), std::string::npos);
  }
  {
    // The installed copy has no ID and cannot be read again after the registration.
    RouteFixture f;
    f.Put("install/OstrelMobile.ini", LegacyIni(""));
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni(""));
    f.dc->Answer("http://primary", 200, "OK|x|55");
    f.env->Fail("read " + f.Installed(), "unreadable", -1, 1);
    EXPECT_EQ(f.Install(), "Ostrel installed but DCRegId not found|install|failure||");
    EXPECT_TRUE(f.tokens->tokens.empty());  // no token: nothing generated
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("55"));
    EXPECT_TRUE(
        f.capture.Contains("Unable to read DCRegId after installation. Error: Ostrel "
                           "installation found but failed to read " +
                           f.Installed() + ". Error:unreadable"));
  }
  {
    RouteFixture f;
    f.Put("install/OstrelMobile.ini", LegacyIni("x"));
    f.Put("temp/OstrelMobile.ini", LegacyIni(""));
    EXPECT_EQ(f.Install(),
              "Failed to install Ostrel with err: Invalid DcRegId x|install|failure||"
              "Failed to install Ostrel with err: Invalid DcRegId x");
  }
  {
    RouteFixture f;
    f.Put("temp/OstrelMobile.ini", LegacyIni(""));
    f.dc->Answer("http://primary", 500, "boom");
    const std::string failure =
        "Failed to install Ostrel with err: failed to generate RegID via webpost with err: ERROR: "
        "Status: 500 , Response Body: boom, err <nil>";
    EXPECT_EQ(f.Install(), failure + "|install|failure||" + failure);
    EXPECT_TRUE(f.Closed());
  }
}

TEST(InstallHandlerTest, TokenAndAssertionBothFailing) {
  RouteFixture f;
  const std::string outcome = f.Install();
  EXPECT_EQ(outcome.rfind("Failed to decrypt registration Token with err: Failed to Decrypt "
                          "RegistrationToken",
                          0),
            0u)
      << outcome;
  EXPECT_NE(outcome.find("ErrCiphertextTooShort"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("and failed to assert legacy config file: no OstrelMobile found in "
                         "installation dir " +
                         f.dir.Path("temp") + "|install|failure||Failed to decrypt"),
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
    EXPECT_TRUE(f.env->calls.empty());
    EXPECT_TRUE(f.dc->sent.empty());
  }
  RouteFixture f;
  f.Registered("5");
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  EXPECT_EQ(f.Uninstall(), "Ostrel Uninstalled successfully|uninstall|success||");
  ASSERT_EQ(f.dc->sent.size(), 1u);
  EXPECT_EQ(f.dc->sent[0].proxy_ip, "10.1.1.1");
  f.Put("install/OstrelUninstall.sh", "exit 2\n");
  f.env->Fail("run /bin/bash " + f.Script(), "exit status 2");
  const std::string failure =
      "Failed to uninstall Ostrel with error : error occurred while uninstalling Ostrel, error: "
      "exit status 2";
  EXPECT_EQ(f.Uninstall(), failure + "|uninstall|failure||" + failure);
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
    f.Registered("42");
    f.MoveRecord(c.initiated, c.site);
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
    const std::string outcome = f.Install();
    if (!c.moves) {
      EXPECT_EQ(outcome, "Ostrel already installed|install|success|42|");
      EXPECT_TRUE(f.dc->sent.empty());
      continue;
    }
    EXPECT_EQ(outcome, "Successfully moved agent to site S7|moveAgent|success||");
    // Uninstalled and registered anew for this endpoint, through the request's proxy.
    ASSERT_EQ(f.dc->sent.size(), 2u);
    EXPECT_EQ(f.dc->sent[0].proxy_ip, "10.1.1.1");
    EXPECT_NE(f.dc->sent[1].body.find("<guid>ep-1_"), std::string::npos);
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("99"));
    EXPECT_FALSE(f.MoveUnderWayOnFile());
    EXPECT_TRUE(f.capture.Contains("INFO   start move agent task\n"));
    EXPECT_TRUE(f.capture.Contains(
        "Check config values of moveagent cfg: IsMoveSiteInitiated true MoveToSite S7\n"));
    EXPECT_TRUE(
        f.capture.Contains("updated config values IsMoveSiteInitiated: false and SiteId:  \n"));
    EXPECT_FALSE(f.capture.Contains("Ostrel Installation process started"));
    EXPECT_FALSE(f.Closed());
  }
}

TEST(InstallHandlerTest, FailedMoveIsLoggedAndTheInstallGoesOn) {
  RouteFixture f;
  f.Registered("");
  f.dc->Answer("http://primary/tfr_wplinuxreg.asp", 200, "OK|x|77");
  f.Put("install/OstrelUninstall.sh", "exit 3\n");
  f.env->Fail("run /bin/bash " + f.Script(), "exit status 3");
  f.MoveRecord(true, "S7");
  EXPECT_EQ(f.Install(), "Ostrel installed successfully|install|success|77|");
  EXPECT_EQ(f.env->Calls("run "), std::vector<std::string>{"/bin/bash " + f.Script()});
  EXPECT_EQ(f.dc->sent.size(), 1u);  // the install's registration
  EXPECT_TRUE(
      f.capture.Contains("moveAgent failed now continue with normal process. Failed with error: "
                         "error occurred while uninstalling Ostrel, error: exit status 3"));
  EXPECT_TRUE(f.MoveUnderWayOnFile());
}

// A body that fails while it is read.
class BrokenBody final : public protocol::BodyReader {
 public:
  Result<std::size_t> Read(char*, std::size_t) override { return Error::New("unexpected EOF"); }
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
  f.Registered("42");
  f.request.body = std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9");
  // The move request reads no proxy header.
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  EXPECT_EQ(f.Move(), "Successfully moved agent to site S1|moveAgent|success||");
  ASSERT_EQ(f.dc->sent.size(), 2u);
  EXPECT_EQ(f.dc->sent[0].proxy_ip, "<null>");
  EXPECT_NE(f.dc->sent[1].body.find("<guid>ep-1_"), std::string::npos);

  f.request.body = std::make_shared<protocol::StringBody>("");
  EXPECT_EQ(f.Move(),
            "Failed to move agent with err: ErrBlankSiteID|moveAgent|failure||"
            "Failed to move agent with err: ErrBlankSiteID");
  EXPECT_TRUE(f.capture.Contains("moveAgent Failed to move agent with Error: ErrBlankSiteID"));
}

}  // namespace
}  // namespace pavlet
