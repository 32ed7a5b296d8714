#include "handler/dispatch.h"

#include <gtest/gtest.h>

#include "handler/notification.h"
#include "support/capture_log.h"

namespace pavlet {
namespace {

// A server that hands out one prepared request and keeps what is sent.
class FakeServer final : public protocol::Server {
 public:
  Result<std::shared_ptr<protocol::Request>> ReceiveRequest() override {
    if (receive_error) return {nullptr, receive_error};
    // Match the way the framing does: exact path, first registered wins.
    for (const auto& route : routes) {
      if (route->Path == request->Path) {
        request->Route = route;
        break;
      }
    }
    return {request, Error()};
  }
  void RegisterRoutes(std::vector<std::shared_ptr<protocol::Route>> list) override {
    routes.insert(routes.end(), list.begin(), list.end());
  }
  Error SendResponse(const protocol::Response& response) override {
    sent.push_back(response);
    return Error();
  }

  std::shared_ptr<protocol::Request> request = std::make_shared<protocol::Request>();
  Error receive_error;
  std::vector<std::shared_ptr<protocol::Route>> routes;
  std::vector<protocol::Response> sent;
};

// A manager that only answers the guesses about outbound calls.
class GuessingManager final : public OstrelManager {
 public:
  Error AssertLegacyConfigFile() override { return Error(); }
  Result<std::uint64_t> CheckPrerequisitesToInstallOstrel(const std::string&) override {
    return {};
  }
  Result<std::string> GenerateRegIDWithWebPost(const std::string&, const std::string&,
                                               const ProxySetting*) override {
    return {};
  }
  Error InstallOstrel(const std::string&, const std::string&, const std::string&,
                      const ProxySetting*) override {
    return Error();
  }
  Error UninstallOstrel(const std::string&, const ProxySetting*) override { return Error(); }
  bool InstallWouldRegister() override { return would_register; }
  bool UninstallWouldPost() override { return would_post; }

  bool would_register = false;
  bool would_post = false;
};

struct DispatchFixture {
  DispatchFixture() {
    config->PluginPath.InstallOstrel = "/pavlet/installOstrel";
    config->PluginPath.MoveAgent = "/pavlet/moveAgent";
    server->request->Path = "/pavlet/installOstrel";
    server->request->Headers.SetKeyValue("Orvanta-Platform-Agent-Service-Url", "https://a.example");
    server->request->Headers.SetKeyValue("X-Request-Id", "tx-9");
  }

  const protocol::Response& Run() {
    HandlerParts parts{nullptr, capture.log, config, nullptr, manager};
    handler h(
        parts, [this] { return server; },
        [] {
          return Time{1709659812, 5, 0};
        });
    EXPECT_FALSE(h.StartProcess());
    EXPECT_EQ(server->sent.size(), 1u);
    return server->sent.back();
  }

  CaptureLog capture;
  std::shared_ptr<PluginConfig> config = std::make_shared<PluginConfig>();
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  std::shared_ptr<OstrelManager> manager = std::make_shared<GuessingManager>();
};

std::string Description(const protocol::Response& response) {
  auto body = Json::parse(response.Body.value_or("null"));
  return body.value("statusDescription", "") + "|" + body.value("action", "") + "|" +
         body.value("actionStatus", "");
}

TEST(DispatchTest, FailuresBeforeTheRouteAnswerWithInstallFailures) {
  {
    DispatchFixture f;
    f.server->receive_error = Error::New("unexpected end of stream");
    const auto& sent = f.Run();
    EXPECT_EQ(sent.TransactionID, "PAVLET-PLUGIN");
    EXPECT_EQ(Description(sent),
              "ErrorHandleRequest unable to receive request. Error unexpected end of stream|"
              "install|failure");
    EXPECT_TRUE(f.capture.Contains("PAVLET-PLUGIN handler/dispatch.cc:"));
  }
  {
    DispatchFixture f;
    f.server->request->Headers.erase("Orvanta-Platform-Agent-Service-Url");
    EXPECT_EQ(Description(f.Run()),
              "ErrorHandleRequest failed to process request as AgentServiceURL is empty|install|"
              "failure");
  }
  {
    DispatchFixture f;
    f.server->request->Path = "/pavlet/uninstallOstrel";  // not configured
    EXPECT_EQ(Description(f.Run()),
              "ErrorHandleRequest Could not match to any route|install|failure");
  }
}

TEST(DispatchTest, MissingTransactionIdIsMadeFromTheClock) {
  DispatchFixture f;
  f.server->request->Headers.erase("X-Request-Id");
  f.server->request->Path = "/nowhere";
  EXPECT_EQ(f.Run().TransactionID, "2024-03-05T17:30:12Z");
  EXPECT_EQ(f.server->request->Headers.GetKeyValue("X-Request-Id"), "2024-03-05T17:30:12Z");
}

TEST(DispatchTest, HandlerOutcomes) {
  using protocol::HandlerResult;
  auto run = [](std::function<HandlerResult(protocol::Request&)> handle, DispatchFixture& f) {
    f.config->PluginPath.InstallOstrel = "/custom";
    f.server->request->Path = "/custom";
    auto route = std::make_shared<protocol::Route>(protocol::Route{"/custom", std::move(handle)});
    f.server->routes.push_back(route);  // registered ahead of the configured ones
    return f.Run();
  };
  {
    DispatchFixture f;
    const auto& sent = run([](protocol::Request&) { return HandlerResult{}; }, f);
    EXPECT_EQ(sent.Status, 204);
    EXPECT_FALSE(sent.Body.has_value());
    EXPECT_EQ(sent.Headers, (protocol::Headers{{"X-Request-Id", {"tx-9"}}}));
  }
  {
    DispatchFixture f;
    const auto& sent = run(
        [](protocol::Request&) {
          return HandlerResult{nullptr, Error::New("boom")};
        },
        f);
    EXPECT_EQ(Description(sent), "ErrorHandleRequest no valid reponse from action|install|failure");
    EXPECT_TRUE(f.capture.Contains("ERROR  Request-Error Route handle error boom"));
    EXPECT_TRUE(f.capture.Contains("no valid reponse from action. Error boom"));
  }
  {
    DispatchFixture f;
    auto own = std::make_shared<protocol::Response>();
    own->Status = 202;
    const auto& sent = run(
        [own](protocol::Request&) {
          return HandlerResult{own, Error::New("x")};
        },
        f);
    EXPECT_EQ(sent.Status, 202);
  }
}

TEST(DispatchTest, PendingRoutesFailWithTheirOwnAction) {
  DispatchFixture f;
  f.server->request->Path = "/pavlet/moveAgent";
  EXPECT_EQ(Description(f.Run()), "not available in this build|moveAgent|failure");
}

TEST(DispatchTest, SecretsAreMaskedInTheRequestLine) {
  DispatchFixture f;
  f.server->request->Headers.SetKeyValue("Orvanta-Platform-Registration-Token", "deadbeef99");
  f.server->request->Headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "c2VjcmV0");
  f.Run();
  EXPECT_TRUE(f.capture.Contains("ReceiveRequest: {Path:/pavlet/installOstrel"));
  EXPECT_FALSE(f.capture.Contains("deadbeef99"));
  EXPECT_FALSE(f.capture.Contains("c2VjcmV0"));
}

TEST(DispatchTest, ExpectsAnOutboundCallOnlyWhereTheRouteWillMakeOne) {
  struct Case {
    const char* path;
    bool service_url;
    bool receive_fails;
    bool would_register;
    bool would_post;
    bool expected;
  };
  const Case cases[] = {
      {"/pavlet/installOstrel", true, false, true, false, true},
      {"/pavlet/installOstrel", true, false, false, true, false},
      {"/pavlet/uninstallOstrel", true, false, false, true, true},
      {"/pavlet/uninstallOstrel", true, false, true, false, false},
      {"/pavlet/moveAgent", true, false, true, true, false},
      {"/pavlet/unknown", true, false, true, true, false},
      {"/pavlet/installOstrel", false, false, true, true, false},
      {"/pavlet/installOstrel", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    DispatchFixture f;
    f.config->PluginPath.UnInstallOstrel = "/pavlet/uninstallOstrel";
    f.server->request->Path = c.path;
    if (!c.service_url) f.server->request->Headers.erase("Orvanta-Platform-Agent-Service-Url");
    if (c.receive_fails) f.server->receive_error = Error::New("unexpected end of stream");
    auto mgr = std::make_shared<GuessingManager>();
    mgr->would_register = c.would_register;
    mgr->would_post = c.would_post;
    handler h(HandlerParts{nullptr, f.capture.log, f.config, nullptr, mgr},
              [&f] { return f.server; });
    h.ReceiveRequest();
    EXPECT_EQ(h.ExpectsOutboundCall(), c.expected) << c.path << " " << c.service_url;
    // Guessing reads the request and answers nothing.
    EXPECT_TRUE(f.server->sent.empty());
    EXPECT_TRUE(f.capture.Lines().empty());
  }
}

TEST(DispatchTest, ARequestReadAheadIsServedOnce) {
  DispatchFixture f;
  f.server->request->Path = "/pavlet/unknown";
  int servers = 0;
  auto counting = [&f, &servers] {
    ++servers;
    return f.server;
  };
  handler h(HandlerParts{nullptr, f.capture.log, f.config, nullptr, nullptr}, counting);
  h.ReceiveRequest();
  h.ReceiveRequest();
  f.server->request = std::make_shared<protocol::Request>();  // a second read would get this
  EXPECT_FALSE(h.StartProcess());
  EXPECT_EQ(servers, 1);
  ASSERT_EQ(f.server->sent.size(), 1u);
  EXPECT_EQ(f.server->sent.back().TransactionID, "tx-9");
}

TEST(SetupEnvironmentTest, SelectsByMarkers) {
  struct Case {
    std::string url, env;
  } cases[] = {
      {"https://Integration.example/x", "INT"},  {"https://svc.QA.example", "QA"},
      {"https://integration-qa.example", "INT"}, {"https://iraqagents.example", "QA"},
      {"https://prod.example", "PROD"},
  };
  for (const auto& c : cases) {
    PluginConfig config;
    setupEnvironment(config, c.url);
    EXPECT_EQ(config.Environment, c.env) << c.url;
    const std::string& stored = c.env == "INT"  ? config.IntURL
                                : c.env == "QA" ? config.QaURL
                                                : config.ProdURL;
    EXPECT_EQ(stored, c.url);
  }
}

}  // namespace
}  // namespace pavlet
