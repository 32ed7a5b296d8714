#include "handler/regenerate_handler.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/capture_log.h"
#include "support/stub_manager.h"

namespace pavlet {
namespace {

// A manager whose installation checks and regeneration answer as the test sets them.
class FakeManager final : public StubManager {
 public:
  Result<std::uint64_t> CurrentDCRegID(const std::string&) override {
    ++check_calls;
    auto next = checks.empty() ? Result<std::uint64_t>{} : checks.front();
    if (!checks.empty()) checks.erase(checks.begin());
    return next;
  }
  Error RegenerateRegID(const std::string&, const std::string& identity,
                        const ProxySetting* proxy) override {
    identities.push_back(identity);
    proxy_ips.push_back(proxy ? proxy->IP : "<null>");
    return regenerate_error;
  }

  std::vector<Result<std::uint64_t>> checks;
  int check_calls = 0;
  Error regenerate_error;
  std::vector<std::string> identities, proxy_ips;
};

struct RegenerateFixture {
  RegenerateFixture() {
    request.headers.SetKeyValue("X-Request-Id", "tx-11");
    request.headers.SetKeyValue("Private-Endpoint", "ep-1");
  }
  // "description|action|status|LegacyRegID|error".
  std::string Run(bool force) {
    HandlerParts parts{capture.log, std::make_shared<PluginConfig>(), mgr};
    auto result = force ? ForceRegenerateRegID(parts, request) : RegenerateRegID(parts, request);
    auto body = Json::parse(result.first->body.value());
    EXPECT_EQ(result.first->headers.GetKeyValue("Orvanta-Plugin-Broker-Path"), "/reGenerateRegID");
    return body.value("statusDescription", "") + "|" + body.value("action", "") + "|" +
           body.value("actionStatus", "") + "|" + body.value("LegacyRegID", "") + "|" +
           result.second.Text();
  }

  CaptureLog capture;
  std::shared_ptr<FakeManager> mgr = std::make_shared<FakeManager>();
  protocol::Request request;
};

TEST(RegenerateHandlerTest, OutcomesOfBothRoutes) {
  struct Case {
    std::string name;
    std::vector<Result<std::uint64_t>> checks;
    Error regenerate_error;
    std::string description, legacy_reg_id, error;  // "P" in a text stands for the route's format
    std::string log;
    int regenerations;
  };
  const Case cases[] = {
      {"success",
       {{111, Error()}, {123456, Error()}},
       Error(),
       "New RegID Generated Successfully for clone machine",
       "123456",
       "",
       "INFO   Regid regenerated successfully...New RegID for clone machine is 123456",
       1},
      {"unchanged ID is still success",
       {{111, Error()}, {111, Error()}},
       Error(),
       "New RegID Generated Successfully for clone machine",
       "111",
       "",
       "",
       1},
      {"current ID unreadable",
       {{0, Error::New("Invalid DcRegId x")}},
       Error(),
       "P: Invalid DcRegId x",
       "",
       "P: Invalid DcRegId x",
       "ErrRegIdFetchFailed Failed to fetch existing RegId. Error: Invalid DcRegId x",
       0},
      {"no current ID",
       {{0, Error()}},
       Error(),
       "Regid is empty...no need to regenerate Regid",
       "",
       "regid not found...no need to regenerate Regid for clone machine",
       "ErrRegIdNotFound Regid not found...no need to regenerate Regid for clone machine is 0",
       0},
      {"re-registration failed",
       {{111, Error()}},
       Error::New("failed to stop service X"),
       "P: failed to stop service X",
       "",
       "P: failed to stop service X",
       "ErrRegenerateRegID Failed to regenerate RegId. Error: failed to stop service X",
       1},
      {"new ID unreadable",
       {{111, Error()}, {0, Error::New("gone")}},
       Error(),
       "P: gone",
       "",
       "P: gone",
       "ErrRegIdFetchFailed Failed to fetch RegId. Error: gone",
       1},
      {"new ID is 0",
       {{111, Error()}, {0, Error()}},
       Error(),
       "RegId is Invalid. DCRegId: 0",
       "",
       "RegId is Invalid. DCRegId: 0",
       "",
       1},
  };
  for (bool force : {false, true}) {
    const std::string p = force ? "Failed to generate force new RegID machine"
                                : "Failed to generate new regid for clone machine";
    auto fill = [&p](std::string text) {
      if (text.starts_with("P:")) text = p + text.substr(1);
      return text;
    };
    for (const auto& c : cases) {
      RegenerateFixture f;
      f.mgr->checks = c.checks;
      f.mgr->regenerate_error = c.regenerate_error;
      const std::string status = c.legacy_reg_id.empty() ? "failure" : "success";
      EXPECT_EQ(f.Run(force), fill(c.description) + "|reGenerateRegID|" + status + "|" +
                                  c.legacy_reg_id + "|" + fill(c.error))
          << c.name << " force=" << force;
      EXPECT_EQ(f.mgr->identities.size(), static_cast<std::size_t>(c.regenerations)) << c.name;
      EXPECT_TRUE(f.capture.Contains("INFO   Regid Regeneration handler started...")) << c.name;
      EXPECT_TRUE(f.capture.Contains(c.log)) << c.name << "\n" << f.capture.Dump();
    }
  }
}

TEST(RegenerateHandlerTest, IdentityOfEachRoute) {
  struct Case {
    bool force;
    bool endpoint;
    std::string prefix;  // then, for force, the Unix seconds
  } cases[] = {
      {false, true, "ep-1"}, {false, false, ""}, {true, true, "ep-1_"}, {true, false, "_"}};
  for (const auto& c : cases) {
    RegenerateFixture f;
    if (!c.endpoint) f.request.headers.erase("Private-Endpoint");
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting",
                                  "eyJJUCI6IjEwLjAuMC45IiwiUG9ydCI6MzEyOH0=");  // IP 10.0.0.9
    f.mgr->checks = {{111, Error()}, {222, Error()}};
    const std::int64_t before = NowUTC().seconds;
    f.Run(c.force);
    const std::int64_t after = NowUTC().seconds;
    ASSERT_EQ(f.mgr->identities.size(), 1u);
    const std::string& identity = f.mgr->identities[0];
    EXPECT_EQ(f.mgr->proxy_ips[0], "10.0.0.9");
    if (!c.force) {
      EXPECT_EQ(identity, c.prefix);
      continue;
    }
    ASSERT_TRUE(identity.starts_with(c.prefix)) << identity;
    const std::string digits = identity.substr(c.prefix.size());
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << identity;
    const std::int64_t seconds = std::stoll(digits);
    EXPECT_TRUE(before <= seconds && seconds <= after) << identity;
  }
  EXPECT_EQ(ForcedIdentity("E", Time{1700000000, 0, 0}), "E_1700000000");
}

TEST(RegenerateHandlerTest, UnreadableProxyHeaderStopsBeforeAnyCheck) {
  for (bool force : {false, true}) {
    RegenerateFixture f;
    f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "not base64!");
    const std::string outcome = f.Run(force);
    const std::string p = force ? "Failed to generate force new RegID machine: "
                                : "Failed to generate new regid for clone machine: ";
    EXPECT_TRUE(outcome.starts_with(p + "failed to decrypt base64 proxy setting with err: "))
        << outcome;
    EXPECT_NE(outcome.find("|reGenerateRegID|failure||" + p), std::string::npos) << outcome;
    EXPECT_EQ(f.mgr->check_calls, 0);
  }
}

}  // namespace
}  // namespace pavlet
