/*
 * Checks request building alone, then the order of the routes over loopback connections. Send
 * makes a new WebCommunication for each call and posts to the stub origin, directly or by way of a
 * recording proxy, tinyproxy or a port without a listener. The tests read what arrived from the
 * requests the stubs recorded, and which routes were tried from the captured log. Origin and log
 * last for a whole test, so requests and log lines of several Send calls add up.
 */
#include "outbound/web_communication.h"

#include <gtest/gtest.h>

#include "env/real_env.h"
#include "fakes/cannot_run.h"
#include "fakes/capture_log.h"
#include "fakes/ok.h"
#include "fakes/scoped_env.h"
#include "harness/child_process.h"
#include "harness/recording_proxy.h"
#include "harness/stub_http_server.h"
#include "harness/tinyproxy.h"

namespace pavlet {
namespace {

using Answer = Result<std::shared_ptr<HttpResponse>>;

TEST(CreateRequestTest, BuildsTheRequestOfEveryAttempt) {
  // Each entry aims at one rule: a name that needs its canonical form and has a second value to
  // drop, a name without values to skip, and a caller's own agent header that must gain "linux"
  // after "custom".
  protocol::Headers extra = {{"content-type", {"text/xml", "ignored"}},
                             {"X-Empty-List", {}},
                             {"Orvanta-Agent-OS", {"custom"}}};
  Result<webclient::Request> request =
      CreateRequest("POST", "https://h/tokens/SECRET", "https://h/tokens/****", "body", &extra);
  ASSERT_FALSE(request.err()) << request.err().Text();
  // The caller's "OS" comes out as "Os" because extra names are made canonical, while the next
  // check finds the constant's own spelling when the caller gave no such header.
  EXPECT_EQ(request.value().header, (protocol::Headers{{"Content-Type", {"text/xml"}},
                                                       {"Orvanta-Agent-Os", {"custom", "linux"}}}));
  EXPECT_EQ(Ok(CreateRequest("GET", "https://h/", "", "", nullptr)).header,
            (protocol::Headers{{"Orvanta-Agent-OS", {"linux"}}}));
  EXPECT_EQ(request.value().body, "body");
  EXPECT_EQ(request.value().Shown(), "https://h/tokens/****");

  // The shown URL is empty in these cases, so the expected errors quote the URL itself.
  struct Case {
    std::string method, url, error;
  } cases[] = {
      {"GET", "tokens", "parse \"tokens\": invalid URI for request"},
      {"GET", "http://h/\n", "parse \"http://h/\n\": invalid control character in URL"},
      {"BAD METHOD", "http://h/", "invalid method \"BAD METHOD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateRequest(c.method, c.url, "", "", nullptr).err().Text(), c.error) << c.url;
  }
}

class CommunicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables of the process apply even to the direct route, so a developer's own settings
    // could otherwise divert these requests.
    env_.ClearProxies();
    origin_.Answer("/x", 200, "direct");
  }

  Answer Send(const ProxySetting* proxy, std::string body = "payload",
              const PluginConfig& config = {}) {
    WebCommunication communication(config, capture_.log, NewRealEnv());
    const std::string url = origin_.URL("/x");
    OutboundRequest request;
    request.method = "POST";
    request.url = url;
    request.transaction_id = "tx-1";
    request.body = body;
    request.proxy = proxy;
    return communication.CreateAndExecuteRequest(request);
  }

  // The default user and password belong to the Proxy-Authorization value expected in the fallback
  // test; change them together.
  static ProxySetting Proxy(int port, std::string user = "u", std::string password = "p") {
    return ProxySetting{"127.0.0.1", port, std::move(user), std::move(password), "http"};
  }

  ScopedEnv env_;
  CaptureLog capture_;
  StubHttpServer origin_;
};

TEST_F(CommunicationTest, WithoutProxyOneDirectRequest) {
  // Without a proxy the first route is skipped, and the direct answer ends the call, so the origin
  // sees exactly one request.
  Answer answer = Send(nullptr);
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "direct");
  ASSERT_EQ(origin_.Requests().size(), 1u);
  const StubRequest seen = origin_.Requests()[0];
  EXPECT_EQ(seen.Values("Orvanta-Agent-OS"), std::vector<std::string>{"linux"});
  EXPECT_TRUE(seen.Values("Proxy-Authorization").empty());
  EXPECT_EQ(seen.body, "payload");
  // The logged form of a request holds its method, URL and headers, but not its body.
  EXPECT_TRUE(capture_.Contains("Request Without-Proxy: {POST " + origin_.URL("/x") +
                                " map[Orvanta-Agent-OS:[linux]]} => " + origin_.URL("/x")))
      << capture_.Dump();
  EXPECT_FALSE(capture_.Contains("Request With-Proxy")) << capture_.Dump();
}

TEST_F(CommunicationTest, FallbackStatusesSendTheRequestAgainDirectly) {
  // The first five rows are the full list in IsProxyFallbackStatus. The others must come back
  // unchanged, 502 among them although its neighbour 504 falls back.
  struct Case {
    int status;
    bool fallback;
  } cases[] = {{305, true},  {401, true},  {403, true},  {407, true}, {504, true},
               {200, false}, {404, false}, {500, false}, {502, false}};
  for (const auto& c : cases) {
    RecordingProxy proxy(c.status, "from proxy");
    // The origin keeps the requests of earlier rounds, so each round counts from here: the 305
    // round goes from 0 to 1, and the 200 round, after five fallbacks, stays at 5.
    const std::size_t before = origin_.Requests().size();
    ProxySetting setting = Proxy(proxy.port());
    Answer answer = Send(&setting);
    ASSERT_FALSE(answer.err()) << c.status << ": " << answer.err().Text();
    // After a fallback the caller sees the origin's 200 and never the proxy's status.
    EXPECT_EQ(answer.value()->status_code, c.fallback ? 200 : c.status) << c.status;
    EXPECT_EQ(answer.value()->body, c.fallback ? "direct" : "from proxy") << c.status;
    ASSERT_EQ(proxy.Requests().size(), 1u) << c.status;
    EXPECT_EQ(proxy.Requests()[0].Values("Proxy-Authorization"),
              std::vector<std::string>{"Basic dTpw"});
    EXPECT_EQ(proxy.Requests()[0].body, "payload");
    ASSERT_EQ(origin_.Requests().size(), before + (c.fallback ? 1 : 0)) << c.status;
    if (c.fallback) {
      // The second sending must leave the proxy's credentials out and still carry the whole body,
      // though the first attempt has already sent it once.
      EXPECT_TRUE(origin_.Requests().back().Values("Proxy-Authorization").empty());
      EXPECT_EQ(origin_.Requests().back().body, "payload");
    }
  }
}

TEST_F(CommunicationTest, UnreachableProxyFallsBackToDirect) {
  // Nothing listens on this port, so the proxy attempt ends in an error instead of a status, the
  // other way into the direct route.
  ProxySetting setting = Proxy(FreeLoopbackPort());
  Answer answer = Send(&setting);
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "direct");
  EXPECT_TRUE(capture_.Contains("Request with proxy failed with error: ErrClientOffline : Post "))
      << capture_.Dump();
}

TEST_F(CommunicationTest, ForwardProxyEndToEnd) {
  if (!ToolPresent(Tinyproxy::kProgram)) PAVLET_CANNOT_RUN("tinyproxy is not installed");
  Tinyproxy tinyproxy("alice", "s3cret");
  ASSERT_TRUE(tinyproxy.ok()) << tinyproxy.error();

  ProxySetting good = Proxy(tinyproxy.port(), "alice", "s3cret");
  Answer answer = Send(&good, "");
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  ASSERT_EQ(origin_.Requests().size(), 1u);
  // The origin's answer is the same by either route, so the Via header that a proxy adds is the
  // proof that the request went through it.
  EXPECT_FALSE(origin_.Requests()[0].Values("Via").empty());

  // The proxy turns the wrong password away, and the request then reaches the origin directly, as
  // its second request and without Via.
  ProxySetting wrong = Proxy(tinyproxy.port(), "alice", "wrong");
  answer = Send(&wrong, "");
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "direct");
  ASSERT_EQ(origin_.Requests().size(), 2u);
  EXPECT_TRUE(origin_.Requests()[1].Values("Via").empty());
}

TEST_F(CommunicationTest, UnreachableServerTriesThreeWaysAndReportsOffline) {
  // Neither the proxy's port nor the target's has a listener, so every route fails and the error
  // of the last one is returned.
  ProxySetting setting = Proxy(FreeLoopbackPort(), "u", "pw-secret");
  const std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/tokens/";
  WebCommunication communication(PluginConfig{}, capture_.log, NewRealEnv());
  const std::string secret_url = url + "SECRET";
  const std::string shown_url = url + "****";
  OutboundRequest request;
  request.method = "GET";
  request.url = secret_url;
  request.transaction_id = "tx-1";
  request.proxy = &setting;
  request.shown_url = shown_url;
  Answer answer = communication.CreateAndExecuteRequest(request);

  // A search from the end limited to position 0 can match only at the start, so this tests a
  // prefix and leaves the transport's own wording open.
  EXPECT_TRUE(answer.err().Text().rfind("ErrClientOffline : Get \"" + url + "****\": ", 0) == 0)
      << answer.err().Text();
  for (const char* step : {"Request With-Proxy: ", "Request with proxy failed with error: ",
                           "Request Without-Proxy: ", "Request with IE-Proxy: "}) {
    EXPECT_TRUE(capture_.Contains(step)) << step << "\n" << capture_.Dump();
  }
  // The token is part of the URL really requested and the password part of the proxy setting, so
  // these checks cover the log lines of all the routes.
  EXPECT_FALSE(capture_.Contains("SECRET")) << capture_.Dump();
  EXPECT_FALSE(capture_.Contains("pw-secret")) << capture_.Dump();
  EXPECT_FALSE(capture_.Contains("Proxy-Authorization")) << capture_.Dump();
}

TEST_F(CommunicationTest, ClientsTakeTheConfiguredLimits) {
  PluginConfig config;
  config.ValidateSSLCertificate = true;
  config.WebClientConfig = ClientConfig{};
  // One limit differs from zero, so the log shows that the configured limits, and not defaults,
  // reached the clients.
  config.WebClientConfig->DialTimeoutSecond = 7;
  config.WebClientConfig->UseIEProxy = true;      // not read
  config.WebClientConfig->ProxySetting.IP = "x";  // not read
  ProxySetting setting = Proxy(FreeLoopbackPort(), "u", "pw-secret");
  Answer answer = Send(&setting, "payload", config);
  ASSERT_FALSE(answer.err()) << answer.err().Text();

  const std::string limits =
      "MaxIdleConns:0 MaxIdleConnsPerHost:0 IdleConnTimeoutMinute:0 "
      "TimeoutMinute:0 DialTimeoutSecond:7 DialKeepAliveSecond:0 "
      "TLSHandshakeTimeoutSecond:0 ExpectContinueTimeoutSecond:0 ";
  // The proxy setting is expected empty in both logged configurations, although one is passed to
  // Send and another stands in the config: MakeSettings gets an empty one for these two routes.
  const std::string none = "ProxySetting:{IP: Port:0 UserName: Password: Protocol:} ";
  EXPECT_TRUE(capture_.Contains("Without Proxy => Initialize HTTP client. Config: {" + limits +
                                "UseIEProxy:false " + none + "ValidateSSLCertificate:true}"))
      << capture_.Dump();
  // This line appears although the direct route succeeds, because the settings are logged before
  // the first attempt.
  EXPECT_TRUE(capture_.Contains("With IE Proxy => Initialize HTTP client. Config: {" + limits +
                                "UseIEProxy:true " + none + "ValidateSSLCertificate:true}"))
      << capture_.Dump();
  EXPECT_TRUE(capture_.Contains("tx-1 With Proxy => Initialize HTTP client. Config: 127.0.0.1"))
      << capture_.Dump();
}

}  // namespace
}  // namespace pavlet
