/*
 * Tests the client first through its plain functions (offline marking, proxy choice, scaled
 * limits, printed settings) and then through whole exchanges with servers and proxies on the
 * loopback address. The exchange tests share a fixture that clears the proxy variables before each
 * test. Its Send goes through SendOnce with a new client per call, so a variable set halfway
 * through a test applies to the next request. What the servers and proxies recorded then shows
 * which route a request took and what it carried.
 */
#include "outbound/web_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "common/module.h"
#include "env/real_env.h"
#include "fakes/cannot_run.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"
#include "harness/recording_proxy.h"
#include "harness/stub_http_server.h"
#include "harness/test_certificate.h"
#include "harness/tinyproxy.h"
#include "outbound/transport.h"

namespace pavlet::webclient {
namespace {

using Answer = Result<std::shared_ptr<HttpResponse>>;

// The extra header stands for what a caller sets itself; the header test expects it at the server
// beside the ones the client must add.
Request Post(const std::string& url, std::string body = "hello") {
  return Request{"POST", url, "", {{"Orvanta-Agent-OS", {"linux"}}}, std::move(body)};
}

Request Get(const std::string& url) {
  return Request{"GET", url, "", {{"Orvanta-Agent-OS", {"linux"}}}, ""};
}

// The limits stay 0, so apart from the proxy these are the default settings, with certificates
// unchecked.
ClientSettings ThroughProxy(int port, std::string user, std::string password) {
  ClientSettings settings;
  settings.proxy = {"127.0.0.1", port, std::move(user), std::move(password), "http"};
  return settings;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of a long text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The size is compared first because the subtraction below would wrap around for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The negative rows show how narrow the match is: "connection refused" without a space before it,
// "Timeout" with a capital letter, and "refused" said of a certificate all stay unmarked. The row
// with "%20" also shows that a percent sign in an address comes through the marking unchanged.
TEST(CheckOfflineTest, MarksTextsHoldingAMarker) {
  struct Case {
    std::string text;
    bool offline;
  } cases[] = {
      {"Post \"http://h/x\": cannot connect: connection refused", true},
      {"connection refused right at the start", false},
      {"Get \"http://h/x\": timed out after 5.0 s: timeout", true},
      {"Get \"http://h/a%20b\": the host name did not resolve: no such host", true},
      {"read: connection was aborted", true},
      {"wsarecv: An existing connection was forcibly closed", true},
      {"Client.Timeout exceeded", false},
      {"Get \"https://h/x\": the server's certificate was refused: its issuer is unknown", false},
  };
  for (const auto& c : cases) {
    Error checked = CheckOffline(Error::New(c.text));
    EXPECT_EQ(checked.Text(), c.offline ? "ErrClientOffline : " + c.text : c.text);
  }
  // No error must stay no error and not turn into an offline one with an empty text.
  EXPECT_FALSE(CheckOffline(Error()));
}

// The last four rows fall back for different reasons: no IP at all, a space in the host name, a
// port printed as ":-1" that is not all digits, and an empty Protocol that makes the text start
// with ":". The "HTTPS" row shows the scheme put in lower case, the "::1" row the brackets added.
TEST(ProxyTest, BuildsTheProxyURLOrFallsBackToTheSystemSettings) {
  struct Case {
    ProxySetting proxy;
    std::string url;  // empty: the system settings
  } cases[] = {
      {{"10.1.2.3", 8080, "", "", "http"}, "http://10.1.2.3:8080"},
      {{"proxy.corp", 3128, "u", "p", "HTTPS"}, "https://proxy.corp:3128"},
      {{"::1", 3128, "", "", "http"}, "http://[::1]:3128"},
      {{"", 8080, "u", "p", "http"}, ""},
      {{"bad host", 8080, "", "", "http"}, ""},
      {{"10.1.2.3", -1, "", "", "http"}, ""},
      {{"10.1.2.3", 8080, "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    ProxyChoice choice = ChooseProxy(c.proxy);
    // An empty expected URL doubles as the mark of a fallback row, so both checks hold on every
    // row.
    EXPECT_EQ(choice.system, c.url.empty()) << c.proxy.IP;
    EXPECT_EQ(choice.url, c.url) << c.proxy.IP;
    if (c.url.empty()) continue;
    // Credentials go along even when both are empty.
    EXPECT_TRUE(choice.has_credentials);
    EXPECT_EQ(choice.user_name, c.proxy.UserName);
    EXPECT_EQ(choice.password, c.proxy.Password);
  }
}

TEST(TransportBuilderTest, LimitsAndProxyChoice) {
  ClientSettings config;
  config.limits.DialTimeoutSecond = 5;
  config.limits.TLSHandshakeTimeoutSecond = 10;
  config.limits.DialKeepAliveSecond = 30;
  config.limits.IdleConnTimeoutMinute = 2;
  config.limits.ExpectContinueTimeoutSecond = 1;
  config.verify_certificates = true;
  config.proxy = {"10.1.2.3", 8080, "", "", "http"};

  auto client = NewTLSClient(config, *NewRealEnv());
  // 5 s to dial plus 10 s for the handshake make 15000 ms; the 2 minutes further down become 120
  // s.
  EXPECT_EQ(client->transport().connect_timeout_ms, 15000);
  EXPECT_EQ(client->transport().keep_alive_seconds, 30);
  EXPECT_EQ(client->transport().idle_conn_timeout_seconds, 120);
  EXPECT_EQ(client->transport().expect_continue_timeout_ms, 1000);
  EXPECT_TRUE(client->verify_certificates());
  EXPECT_EQ(client->transport().proxy.url, "http://10.1.2.3:8080");

  // The explicit proxy is still in the settings here, so this shows that the system settings win
  // over it.
  config.use_system_proxy = true;
  EXPECT_TRUE(MakeTransport(config).proxy.system);
  // Limits that are not set add up to 0, which leaves the connection limit to the library.
  EXPECT_EQ(MakeTransport(ClientSettings{}).connect_timeout_ms, 0);
}

// A configured limit below the ceiling applies; none, or a longer one, gives the ceiling.
TEST(TransportBuilderTest, NoExchangeOutlastsTheCeiling) {
  EXPECT_EQ(kExchangeCeilingMs, 10 * 60 * 1000);
  // Ten minutes is the ceiling itself, eleven the first whole minute above it. The largest 64-bit
  // value would overflow when multiplied by 60000 milliseconds; it is capped before that and then
  // lowered to the ceiling.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, kExchangeCeilingMs},  {-1, kExchangeCeilingMs},
      {3, 3 * 60 * 1000},       {10, kExchangeCeilingMs},
      {11, kExchangeCeilingMs}, {std::numeric_limits<std::int64_t>::max(), kExchangeCeilingMs},
  };
  for (const auto& [minutes, limit_ms] : cases) {
    ClientSettings config;
    config.limits.TimeoutMinute = minutes;
    EXPECT_EQ(NewTLSClient(config, *NewRealEnv())->timeout_ms(), limit_ms) << minutes;
  }
}

// The debug lines show a client's settings in the shape of the file record, password masked.
TEST(ClientSettingsFormatTest, ShowsTheFileRecordsShapeWithoutThePassword) {
  ClientSettings settings;
  settings.limits.DialTimeoutSecond = 7;
  settings.proxy = {"10.0.0.5", 3128, "bob", "s3cret", "http"};
  settings.verify_certificates = true;
  // Without names only the position tells the limits apart: the 7 is in fifth place, that of
  // DialTimeoutSecond. The six-letter password shows as five stars, so the mask does not give away
  // its length.
  EXPECT_EQ(Sprintf("%v", settings), "{0 0 0 0 7 0 0 0 false {10.0.0.5 3128 bob ***** http} true}");
  EXPECT_EQ(Sprintf("%+v", settings),
            "{MaxIdleConns:0 MaxIdleConnsPerHost:0 IdleConnTimeoutMinute:0 TimeoutMinute:0 "
            "DialTimeoutSecond:7 DialKeepAliveSecond:0 TLSHandshakeTimeoutSecond:0 "
            "ExpectContinueTimeoutSecond:0 UseIEProxy:false ProxySetting:{IP:10.0.0.5 Port:3128 "
            "UserName:bob Password:***** Protocol:http} ValidateSSLCertificate:true}");
}

// Fixture of the tests that really send. Send is static and takes default settings when none are
// given: no limits, no explicit proxy and unchecked certificates.
class WebClientTest : public ::testing::Test {
 protected:
  // An empty proxy setting means the system settings, so a proxy variable of the machine running
  // the tests would otherwise divert the loopback requests.
  void SetUp() override { env_.ClearProxies(); }

  static Answer Send(const Request& request, const ClientSettings& config = {}) {
    return SendOnce(config, request, *NewRealEnv());
  }

  ScopedEnv env_;
};

// The header names are compared as whole lists, so an extra header fails as surely as a missing
// one. libcurl by itself would add Accept, a Content-Type for a POST and, for a large body,
// Expect; the body of 2 << 20 bytes (2 MiB) covers the last. An empty POST still states its
// length, a GET does not.
TEST_F(WebClientTest, SendsOnlyTheHeadersItNeeds) {
  RecordingProxy origin(200, "ok");
  struct Case {
    Request request;
    std::vector<std::string> names;
  } cases[] = {
      {Post(origin.URL() + "/p", "hello"), {"Host", "Orvanta-Agent-OS", "Content-Length"}},
      {Post(origin.URL() + "/p", ""), {"Host", "Orvanta-Agent-OS", "Content-Length"}},
      {Post(origin.URL() + "/p", std::string(2 << 20, 'x')),
       {"Host", "Orvanta-Agent-OS", "Content-Length"}},
      {Get(origin.URL() + "/g"), {"Host", "Orvanta-Agent-OS"}},
  };
  for (const auto& c : cases) {
    Answer answer = Send(c.request);
    ASSERT_FALSE(answer.err()) << answer.err().Text();
    EXPECT_EQ(answer.value()->body, "ok");
    // All rows share one recorder, so the last request is the one this row sent.
    const ProxiedRequest seen = origin.Requests().back();
    EXPECT_EQ(seen.method, c.request.method);
    EXPECT_EQ(seen.Names(), c.names) << c.request.method << " " << c.request.body.size();
    EXPECT_EQ(seen.body, c.request.body);
    EXPECT_EQ(seen.Values("Orvanta-Agent-OS"), std::vector<std::string>{"linux"});
  }
}

// A 503 is still an answer: only a failure to get a response is an error. The server writes the
// header name in lower case and the lookup uses capitals, so header names have to match regardless
// of case.
TEST_F(WebClientTest, AnyStatusComesBackAsAResponse) {
  StubHttpServer server;
  server.Handle("/busy", [](const StubRequest&) {
    return StubReply{503, "busy", {{"x-reason", "maintenance"}}};
  });
  Answer answer = Send(Post(server.URL("/busy")));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->status_code, 503);
  EXPECT_EQ(answer.value()->body, "busy");
  EXPECT_EQ(answer.value()->header.GetKeyValue("X-Reason"), "maintenance");
}

TEST_F(WebClientTest, RefusedConnectionIsOffline) {
  // Nothing is expected to listen on the port, so the connection is refused at once instead of
  // timing out.
  const std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x";
  Answer answer = Send(Post(url));
  // Only the two ends of the message are compared; the wording between the address and the marker
  // is left open.
  EXPECT_TRUE(StartsWith(answer.err().Text(), "ErrClientOffline : Post \"" + url + "\": "))
      << answer.err().Text();
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": connection refused")) << answer.err().Text();
}

// The same server is asked twice and only verify_certificates changes. Its certificate is
// self-signed, so no known issuer vouches for it and the check has to fail.
TEST_F(WebClientTest, VerifiesCertificatesExactlyWhenAsked) {
  TempDir dir;
  StubHttpServer server(MakeSelfSignedCertificate(dir));
  server.Answer("/x", 200, "secure");

  Answer unchecked = Send(Get(server.URL("/x")));
  ASSERT_FALSE(unchecked.err()) << unchecked.err().Text();
  EXPECT_EQ(unchecked.value()->body, "secure");

  ClientSettings config;
  config.verify_certificates = true;
  Answer checked = Send(Get(server.URL("/x")), config);
  EXPECT_TRUE(EndsWith(checked.err().Text(),
                       ": the server's certificate was refused: its issuer "
                       "is unknown"))
      << checked.err().Text();
  // The server was reached, so refusing its certificate must not be reported as being offline.
  EXPECT_FALSE(StartsWith(checked.err().Text(), "ErrClientOffline")) << checked.err().Text();
}

// Basic credentials are the Base64 form of the user name, a colon and the password, so even two
// empty ones give a header value. The rows cover both ways through a proxy: a plain request is
// handed to it whole, an https one travels inside a tunnel.
TEST_F(WebClientTest, ProxyCredentialsReachOnlyTheProxy) {
  TempDir dir;
  const TlsFiles tls = MakeSelfSignedCertificate(dir);
  struct Case {
    bool https;
    std::string user, password, authorization;
  } cases[] = {
      {false, "u", "p", "Basic dTpw"},
      {false, "", "", "Basic Og=="},
      {true, "u", "p", "Basic dTpw"},
      {true, "u", "", "Basic dTo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.https ? "https " : "http ") + c.authorization);
    // A new proxy and origin for each row keep the request counts below at exactly one.
    RecordingProxy proxy;
    auto origin =
        c.https ? std::make_unique<StubHttpServer>(tls) : std::make_unique<StubHttpServer>();
    origin->Answer("/x", 200, "through");

    Answer answer = Send(Post(origin->URL("/x")), ThroughProxy(proxy.port(), c.user, c.password));
    ASSERT_FALSE(answer.err()) << answer.err().Text();
    EXPECT_EQ(answer.value()->body, "through");

    ASSERT_EQ(proxy.Requests().size(), 1u);
    const ProxiedRequest seen = proxy.Requests()[0];
    // For https the proxy sees only the CONNECT that opens the tunnel; the POST inside it is
    // encrypted. For http it receives the POST itself, with the full address as its target.
    EXPECT_EQ(seen.method, c.https ? "CONNECT" : "POST");
    if (!c.https) {
      EXPECT_EQ(seen.target, origin->URL("/x"));
    }
    EXPECT_EQ(seen.Values("Proxy-Authorization"), std::vector<std::string>{c.authorization});
    // libcurl adds this header to proxied requests unless it is told not to.
    EXPECT_TRUE(seen.Values("Proxy-Connection").empty());
    ASSERT_EQ(origin->Requests().size(), 1u);
    // In a tunnel the client talks to the origin directly, so credentials sent past the CONNECT
    // would show up here.
    EXPECT_TRUE(origin->Requests()[0].Values("Proxy-Authorization").empty());
    EXPECT_EQ(origin->Requests()[0].body, "hello");
  }
}

// Repeats the credential checks against a separate proxy program, which decides for itself whether
// they are right.
TEST_F(WebClientTest, ForwardProxyWithBasicAuthentication) {
  if (!ToolPresent(Tinyproxy::kProgram)) PAVLET_CANNOT_RUN("tinyproxy is not installed");
  Tinyproxy tinyproxy("alice", "s3cret");
  ASSERT_TRUE(tinyproxy.ok()) << tinyproxy.error();
  TempDir dir;
  StubHttpServer plain;
  StubHttpServer secure(MakeSelfSignedCertificate(dir));
  plain.Answer("/x", 200, "plain");
  secure.Answer("/x", 200, "secure");

  Answer answer = Send(Post(plain.URL("/x")), ThroughProxy(tinyproxy.port(), "alice", "s3cret"));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "plain");
  ASSERT_EQ(plain.Requests().size(), 1u);
  EXPECT_FALSE(plain.Requests()[0].Values("Via").empty());  // it came through the proxy

  // The https request needs a tunnel, so this covers the credentials on the CONNECT.
  answer = Send(Post(secure.URL("/x")), ThroughProxy(tinyproxy.port(), "alice", "s3cret"));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "secure");

  // Without a body: the proxy answers before reading one and closes, which may reset the
  // connection before its answer is read.
  answer = Send(Get(plain.URL("/x")), ThroughProxy(tinyproxy.port(), "alice", "wrong"));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  // This proxy answers wrong credentials with 401, missing ones with 407.
  EXPECT_EQ(answer.value()->status_code, 401);

  // The same wrong password ends differently here. Over http the proxy's refusal is the response,
  // but a refused CONNECT leaves no connection to the origin, so there is no response to return.
  answer = Send(Post(secure.URL("/x")), ThroughProxy(tinyproxy.port(), "alice", "wrong"));
  EXPECT_TRUE(answer.err()) << "a refused tunnel is no response";
  // Each origin has still seen only its first request, so nothing sent with the wrong password got
  // through.
  EXPECT_EQ(plain.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests().size(), 1u);
}

// A server or an HTTPS proxy that speaks nothing newer than TLS 1.1 gets no request, even with
// certificates unchecked; the same proxy speaking current TLS forwards it.
TEST_F(WebClientTest, NothingOlderThanTls12IsSpoken) {
  TempDir dir;
  const TlsFiles tls = MakeSelfSignedCertificate(dir);
  StubHttpServer outdated(tls, TlsVersions::kOnly10And11);
  outdated.Answer("/x", 200, "outdated");
  StubHttpServer current(tls);
  StubHttpServer origin;
  origin.Answer("/x", 200, "origin");
  // The "https" protocol makes the connection to the proxy itself a TLS one, so the proxy's TLS
  // version matters even for an http address.
  const auto through = [](const StubHttpServer& proxy) {
    ClientSettings settings;
    settings.proxy = {"127.0.0.1", proxy.port(), "u", "p", "https"};
    return settings;
  };

  Answer answer = Send(Get(outdated.URL("/x")));
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": TLS handshake failed")) << answer.err().Text();
  // The origin is plain http and could be reached directly; its empty request list below shows
  // that a failed proxy is not bypassed.
  answer = Send(Get(origin.URL("/x")), through(outdated));
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": TLS handshake failed")) << answer.err().Text();
  EXPECT_TRUE(outdated.Requests().empty());
  EXPECT_TRUE(origin.Requests().empty());

  answer = Send(Get(origin.URL("/x")), through(current));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  ASSERT_EQ(current.Requests().size(), 1u);
  // A forward proxy is given the full address where an origin would get only the path, so the stub
  // records the address as its path.
  EXPECT_EQ(current.Requests()[0].path, origin.URL("/x"));
}

// An option libcurl refuses (here an address longer than it takes) fails the exchange before
// anything is sent, naming the option.
TEST_F(WebClientTest, AnOptionTheLibraryRefusesFailsBeforeAnythingIsSent) {
  StubHttpServer origin;
  // 9 << 20 is 9437184 characters, more than the 8000000 bytes libcurl accepts in a string option.
  Answer answer = Send(Get(origin.URL("/" + std::string(9 << 20, 'a'))));
  // The error text repeats the huge address, so a failure prints only its last 200 characters.
  // Taking the larger of size and 200 keeps the subtraction from wrapping around on a shorter
  // text.
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": the HTTP library refused the setting CURLOPT_URL"))
      << answer.err().Text().substr(std::max<std::size_t>(answer.err().Text().size(), 200) - 200);
  EXPECT_TRUE(origin.Requests().empty());
}

// The silent server holds the connection for 10 s and then closes it, so only the time limit
// ends the call with a timeout; it is the dial and the TLS handshake limits together, and a
// limit never ends a call early.
TEST_F(WebClientTest, OpeningAConnectionIsTimeLimited) {
  RecordingProxy silent(200, "");  // accepts, then waits for a request head that never comes
  ClientSettings config;
  config.limits.DialTimeoutSecond = 1;
  config.limits.TLSHandshakeTimeoutSecond = 1;
  auto started = std::chrono::steady_clock::now();
  // The address is https but the listener never answers the handshake: the TCP connection opens
  // and the wait falls into the TLS part.
  Answer answer = Send(Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/x"), config);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(StartsWith(answer.err().Text(), "ErrClientOffline : ")) << answer.err().Text();
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": timeout")) << answer.err().Text();
  // The limits add up to 1 s + 1 s = 2 s. Either one alone would end the call after about 1 s, and
  // the missing 100 ms allow for coarse timers.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
}

// Each proxy answers by itself with its own text, so the body of the answer names the route taken.
TEST_F(WebClientTest, SystemProxySettingsComeFromTheEnvironment) {
  RecordingProxy system_proxy(200, "system proxy");
  RecordingProxy agent_proxy(200, "agent proxy");
  StubHttpServer origin;
  origin.Answer("/x", 200, "direct");

  env_.Set("HTTP_PROXY", system_proxy.URL());
  // The default settings do not ask for the system proxy, but their proxy has no IP, which leads
  // to the system settings as well.
  Answer answer = Send(Post(origin.URL("/x")));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "system proxy");

  ClientSettings config = ThroughProxy(agent_proxy.port(), "u", "p");
  config.use_system_proxy = true;
  answer = Send(Post(origin.URL("/x")), config);
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "system proxy");
  // The user name and password belong to the explicit proxy and must not go to the one from the
  // environment.
  EXPECT_TRUE(system_proxy.Requests().back().Values("Proxy-Authorization").empty());
  EXPECT_TRUE(agent_proxy.Requests().empty());

  // HTTP_PROXY is still set, so only the exception for this host can make the request go direct.
  // The lower-case name of the variable has to be understood too.
  env_.Set("no_proxy", "127.0.0.1");
  answer = Send(Post(origin.URL("/x")));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "direct");
}

TEST_F(WebClientTest, FollowsAtMostTenRedirects) {
  StubHttpServer server;
  server.Handle("/start",
                [](const StubRequest&) { return StubReply{302, "", {{"Location", "/final"}}}; });
  server.Answer("/final", 200, "done");
  server.Handle("/loop",
                [](const StubRequest&) { return StubReply{302, "", {{"Location", "/loop"}}}; });

  Answer answer = Send(Get(server.URL("/start")));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "done");

  answer = Send(Get(server.URL("/loop")));
  EXPECT_TRUE(EndsWith(answer.err().Text(), ": stopped after 10 redirects")) << answer.err().Text();
  // "/start" takes 2 requests, itself and "/final". "/loop" takes 11, the first and the ten
  // redirects followed; the eleventh redirect is the one refused.
  EXPECT_EQ(server.Requests().size(), 2u + 11u);
}

// An answer asked for over TLS never comes from a plain connection; https to https still goes.
TEST_F(WebClientTest, RedirectsFromHttpsToHttpAreRefused) {
  TempDir dir;
  StubHttpServer plain;
  plain.Answer("/final", 200, "in the clear");
  StubHttpServer secure(MakeSelfSignedCertificate(dir));
  secure.Answer("/final", 200, "protected");
  const std::string down = plain.URL("/final");
  const std::string across = secure.URL("/final");
  secure.Handle("/down",
                [&](const StubRequest&) { return StubReply{302, "", {{"Location", down}}}; });
  secure.Handle("/across",
                [&](const StubRequest&) { return StubReply{302, "", {{"Location", across}}}; });

  // Certificates are unchecked by default, so the self-signed one does not stop the request and
  // the redirect itself is what fails.
  Answer answer = Send(Get(secure.URL("/down")));
  EXPECT_TRUE(EndsWith(answer.err().Text(), "redirect from https to http refused"))
      << answer.err().Text();
  // The refusal has to come before the redirect is followed: an error after contacting the plain
  // server would leave a request here.
  EXPECT_TRUE(plain.Requests().empty());

  answer = Send(Get(secure.URL("/across")));
  ASSERT_FALSE(answer.err()) << answer.err().Text();
  EXPECT_EQ(answer.value()->body, "protected");
}

// Runs in a fresh copy of the test program, where nothing has loaded the transport yet.
TEST(WebClientLoadingTest, LoadsTheHTTPLibraryOnlyToSend) {
  // The default style only forks, and the child would inherit whatever earlier tests had loaded;
  // this one starts the program anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto loaded = [] {
    const std::string module = ProgramFolder() + "/" + kTransportModuleName;
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so asking does not
    // load it. Finding either the module or libcurl counts as loaded.
    return dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr ||
           dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
  };
  // The child exits with 0 only if nothing was loaded once the client existed and something was
  // after its first request. The port is expected to refuse the connection; the result is dropped,
  // since trying to send is enough to load the module.
  EXPECT_EXIT(
      {
        auto client = NewTLSClient({}, *NewRealEnv());
        bool before = loaded();
        (void)client->Do(Get("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x"));
        std::exit(!before && loaded() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pavlet::webclient
