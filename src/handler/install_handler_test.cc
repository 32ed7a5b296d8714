#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/route_fixture.h"
#include "outbound/url.h"

namespace pavlet {
namespace {

// The token goes only where the configuration says; a refused address gets no request, and
// the token is not even decrypted.
TEST(InstallHandlerTest, TheTokenServiceIsAskedOnlyWhereTheConfigurationSays) {
  constexpr char kNotConfigured[] =
      "\" refused: its scheme, host and port are not those of ProdURL, IntURL or QaURL";
  constexpr char kUserInfo[] = "\" refused: it holds a user name or password";
  struct Case {
    bool configured;  // ProdURL and QaURL set
    std::string url;
    std::string refusal;  // empty: the install goes ahead
  } cases[] = {
      {true, "https://agent.example/another/path", ""},
      {true, "HTTPS://Agent.Example:443/prod", ""},
      {true, "https://qa.example:8443/qa", ""},
      {true, "http://agent.example/prod", kNotConfigured},
      {true, "https://agent.example:8443/prod", kNotConfigured},
      {true, "https://agent.example.attacker.test/prod", kNotConfigured},
      {true, "https://qa.example/qa", kNotConfigured},
      {true, "not a url", kNotConfigured},
      {true, "https://user:secret@agent.example/prod", kUserInfo},
      {true, "https://***@agent.example/prod", kUserInfo},
      {false, "http://anywhere.example:81/x", ""},
      {false, "https://user@anywhere.example/x", kUserInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RouteFixture f;
    if (c.configured) {
      f.config->ProdURL = "https://agent.example/prod";
      f.config->QaURL = "https://qa.example:8443/qa";
    }
    f.service_url = c.url;
    f.Token("tok-1");
    f.dc->Answer("http://primary", 200, "OK|x|77");
    const std::string outcome = f.Install();
    if (c.refusal.empty()) {
      EXPECT_EQ(outcome, "Ostrel installed successfully|install|success|77|");
      EXPECT_EQ(f.tokens->tokens, std::vector<std::string>{"tok-1"});
      continue;
    }
    const std::string failure = "Failed to install Ostrel with err: agent service URL \"" +
                                webclient::RedactUserInfo(c.url) + c.refusal;
    EXPECT_EQ(outcome, failure + "|install|failure||" + failure);
    EXPECT_EQ(outcome.find("secret"), std::string::npos);
    EXPECT_TRUE(f.Closed());
    EXPECT_TRUE(f.tokens->tokens.empty());
    EXPECT_TRUE(f.dc->sent.empty());
    EXPECT_TRUE(f.env->Calls("read " + f.config->RegistrationTokenKeyFile).empty());
  }
}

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
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "e30=");  // {}
    f.dc->Answer("http://primary", 200, "OK|x|77");
    EXPECT_EQ(f.Install(), "Ostrel installed successfully|install|success|77|");
    EXPECT_EQ(f.tokens->tokens, std::vector<std::string>{"tok-1"});
    // Once read, the request keeps neither the token nor the proxy header.
    EXPECT_FALSE(f.request.headers.contains("Orvanta-Platform-Registration-Token"));
    EXPECT_FALSE(f.request.headers.contains("Orvanta-Platform-Proxy-Setting"));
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

}  // namespace
}  // namespace pavlet
