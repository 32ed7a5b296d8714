/*
 * Calls LegacyIniForToken with a scripted token service and a configuration filled by hand, and
 * compares the whole text or the exact error. Harness holds the common starting values, which a
 * test alters before the call. One test also looks at what the token service was given and at the
 * proxy record afterwards, which must still hold the plain credentials.
 */
#include "legacy/ini_for_token.h"

#include <gtest/gtest.h>

#include "fakes/generated_ini.h"
#include "fakes/manager_fixture.h"

namespace pavlet {
namespace {

struct Harness {
  Harness() {
    config->SecondaryWebPostURLQA = "https://qa.example/webpost";
    config->UpdateURLQA = "https://qa.example/update";
    // Differs from the "qa" address, so that taking the URL of the wrong environment would show in
    // the text.
    config->SecondaryWebPostURLPROD = "https://prod.example/webpost";
    token->partner = {"50011", "client", "1100", "endpoint"};
    task.transaction_id = "tx";
    task.environment = "qa";
  }
  Result<std::string> Generate(const std::string& agent_type,
                               std::shared_ptr<const ProxySetting> proxy) {
    // Sets the proxy on a copy, so the harness's own task stays as the test left it.
    Task with_proxy = task;
    with_proxy.proxy = std::move(proxy);
    return LegacyIniForToken(*token, *config, with_proxy, agent_type, "t");
  }
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<ScriptedTokenService> token = std::make_shared<ScriptedTokenService>();
  Task task;
};

TEST(IniForTokenTest, WritesKwelFileWithEncodedProxyCredentials) {
  Harness s;
  auto proxy = std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "abc", "", "http"});
  s.task.proxy = proxy;
  s.task.transaction_id = "tx-1";
  auto text = LegacyIniForToken(*s.token, *s.config, s.task, "KWEL", "secret-token");
  ASSERT_TRUE(text.ok()) << text.err().Text();

  // "abc" becomes 97, 98 and 99, each followed by "H". The password is empty and encodes to
  // nothing, so none is listed here.
  EXPECT_EQ(text.value(), GeneratedIni({.member = "50011",
                                        .site = "1100",
                                        .secondary_web_post = "https://qa.example/webpost",
                                        .update = "https://qa.example/update",
                                        .agent_type = "KWEL",
                                        .proxy_ip = "10.0.0.1",
                                        .proxy_port = "3128",
                                        .proxy_user = "97H98H99H"}));
  EXPECT_EQ(s.token->tokens, std::vector<std::string>{"secret-token"});
  ASSERT_EQ(s.token->tasks.size(), 1u);
  EXPECT_EQ(s.token->tasks[0].transaction_id, "tx-1");
  // Compares pointers, so the service must have been handed this very record and not a copy with
  // encoded credentials.
  EXPECT_EQ(s.token->tasks[0].proxy, proxy);
  // The registration web post that follows presents the real credentials to the proxy.
  EXPECT_EQ(proxy->UserName, "abc");
  EXPECT_EQ(proxy->Password, "");
}

TEST(IniForTokenTest, WritesRuvoFileWithoutProxyForUnknownEnvironment) {
  Harness s;
  // No URL is set up for this environment. The expected text names neither a URL nor a proxy, and
  // the call still succeeds.
  s.task.environment = "DEV";
  auto text = s.Generate("RUVO", nullptr);
  ASSERT_TRUE(text.ok()) << text.err().Text();

  EXPECT_EQ(text.value(), GeneratedIni({.member = "50011", .site = "1100"}));
}

TEST(IniForTokenTest, TokenServiceFailureIsNamed) {
  Harness s;
  s.token->error = "failed to get partner details: got HTTP response status 404";
  EXPECT_EQ(s.Generate("RUVO", nullptr).err().Text(),
            "Error in getting partner details from token GET api : failed to get partner "
            "details: got HTTP response status 404");
}

// Answers of the token service, the configuration and the proxy header must not be able to add
// lines to the legacy agent's file.
TEST(IniForTokenTest, LineBreaksInFilledValuesAreRefused) {
  const struct {
    const char* field;
    // A plain function pointer is enough, since the lambdas below capture nothing and change only
    // what they are given.
    void (*spoil)(Harness&, ProxySetting&);
  } cases[] = {
      {"MemberID", [](Harness& s, ProxySetting&) { s.token->partner.PartnerID = "1\n[X]"; }},
      {"SiteID", [](Harness& s, ProxySetting&) { s.token->partner.SiteID = "1\rDCRegId=9"; }},
      {"SecondaryWebPostURL",
       [](Harness& s, ProxySetting&) { s.config->SecondaryWebPostURLQA = "https://h/\nk=v"; }},
      {"UpdateURL", [](Harness& s, ProxySetting&) { s.config->UpdateURLQA = "u\r\n"; }},
      {"ProxyIP", [](Harness&, ProxySetting& proxy) { proxy.IP = "10.0.0.1\nTokenEnable=YES"; }},
  };
  for (const auto& c : cases) {
    // Built anew in each round, so the value spoiled by one row does not linger into the next.
    Harness s;
    // The user name "u\n" encodes to "117H10H" and the password "p\r" to "112H13H". Neither
    // carries a line break into the file, so the error has to name the field that the row spoils.
    auto proxy = std::make_shared<ProxySetting>(
        ProxySetting{"10.0.0.1", 8080, "u\n", "p\r", "http"});  // encoded, so harmless
    c.spoil(s, *proxy);
    EXPECT_EQ(s.Generate("KWEL", proxy).err().Text(),
              std::string("Error parsing legagcy config , err : field ") + c.field +
                  " holds a line break")
        << c.field;
  }
}

}  // namespace
}  // namespace pavlet
