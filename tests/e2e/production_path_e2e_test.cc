// The way a customer's request goes, through the built program: HTTPS to the token service and
// the data centre, each certificate checked against the machine's trust store (a CA made for the
// test, mounted over the store in the test's private mount namespace), and a real forward proxy
// that asks for Basic credentials, with the fallbacks to the direct path and the environment's
// proxy.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/base64_encode.h"
#include "fakes/cannot_run.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"
#include "harness/test_certificate.h"
#include "harness/tinyproxy.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-production-1";
constexpr char kPartner[] = "partner-tls";
constexpr char kSite[] = "site-tls";
constexpr char kRegID[] = "8080";
constexpr char kPlainToken[] = "reg-token-tls-77";
constexpr char kProxyUser[] = "agent";
constexpr char kProxyPassword[] = "proxy-pass-tls-31";

class ProductionPathE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = EnterPrivateOpt();
    if (!reason.empty()) PAVLET_CANNOT_RUN("no private mount namespace: " << reason);
    trust_store_ = std::make_unique<PrivateTrustStore>(trusted_.certificate_path());
    ASSERT_EQ(trust_store_->error(), "");
    ASSERT_TRUE(MakeRegistrationKey(sandbox_.KeyFile()));
    token_ = SealRegistrationToken(sandbox_.KeyFile(), kPlainToken);
    ASSERT_FALSE(token_.empty());
  }

  // A stand-in serving HTTPS with `tls`; `extra` options after those.
  std::unique_ptr<StandIn> SecureStandIn(const TlsFiles& tls,
                                         std::vector<std::string> extra = {}) const {
    extra.insert(extra.end(),
                 {"--tls-certificate", tls.certificate_path, "--tls-key", tls.key_path});
    return std::make_unique<StandIn>(sandbox_.StandInDir(), kPartner, kSite, kRegID, extra);
  }

  // An install request whose token service is `standin`'s, with the agent's proxy setting
  // `proxy` (JSON) when one is given.
  std::string Install(const StandIn& standin, const std::string& proxy = "") const {
    return Install(standin.URL("/agent"), proxy);
  }
  std::string Install(const std::string& service_url, const std::string& proxy = "") const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx, "Orvanta-Platform-Agent-Service-Url: " + service_url,
        "Private-Endpoint: endpoint-tls", "Orvanta-Platform-Registration-Token: " + token_};
    if (!proxy.empty()) {
      headers.push_back("Orvanta-Platform-Proxy-Setting: " + EncodeStdBase64(proxy));
    }
    return HttpRequest(Sandbox::kInstallRoute, headers);
  }

  std::string Config(const StandIn& standin) const {
    return sandbox_.Config(standin.URL("/dc/primary"), standin.URL("/dc/secondary"));
  }

  PluginRun Run(const StandIn& standin, const std::string& request,
                const std::vector<std::string>& variables = {}) const {
    return RunPlugin(sandbox_.dir.Path("plugin"), Config(standin), request, sandbox_.TempLocation(),
                     PAVLET_PLUGIN_EXE, {}, variables);
  }

  // The description of the one notification in `run`'s response, which must be `status`.
  static std::string Outcome(const PluginRun& run, const std::string& status) {
    EXPECT_EQ(run.status, 0) << run.err;
    const auto body = run.out.find("\r\n\r\n");
    if (body == std::string::npos) {
      ADD_FAILURE() << "no response: " << run.out;
      return "";
    }
    const Json notification = Json::parse(run.out.substr(body + 4), nullptr, false);
    if (!notification.is_object()) {
      ADD_FAILURE() << "no notification: " << run.out;
      return "";
    }
    EXPECT_EQ(notification.value("actionStatus", ""), status) << run.out << run.log;
    return notification.value("statusDescription", "");
  }

  void ExpectNothingWritten() const {
    EXPECT_FALSE(std::filesystem::exists(sandbox_.Working()));
    EXPECT_FALSE(std::filesystem::exists(sandbox_.Backup()));
    EXPECT_EQ(LastTaskSummary(), std::string("installOstrel|failure||") + kTx);
  }

  TempDir certificates_;
  TestAuthority trusted_{certificates_, "trusted"};
  std::unique_ptr<PrivateTrustStore> trust_store_;
  Sandbox sandbox_;
  std::string token_;
};

TEST_F(ProductionPathE2ETest, InstallFetchesTheTokenAndRegistersOverHttps) {
  auto standin = SecureStandIn(trusted_.Issue("loopback", "IP:127.0.0.1"));
  ASSERT_TRUE(standin->ok()) << standin->error();

  PluginRun run = Run(*standin, Install(*standin));

  EXPECT_EQ(Outcome(run, "success"), "Ostrel installed successfully") << run.log;
  EXPECT_NE(FileText(sandbox_.Working()).find(std::string("DCRegId=") + kRegID), std::string::npos);
  std::vector<Json> records = standin->Records();
  ASSERT_EQ(records.size(), 2u) << run.log;
  EXPECT_EQ(records[0]["target"], std::string("/agent/tokens/") + kPlainToken);
  EXPECT_EQ(records[1]["target"].get<std::string>().rfind("/dc/primary/tfr_wplinuxreg.asp?", 0),
            0u);
}

TEST_F(ProductionPathE2ETest, CertificatesTheTrustStoreDoesNotBackFailNamingTheCause) {
  TestAuthority unknown(certificates_, "unknown");
  constexpr long kDay = 86400;
  struct Case {
    std::string name;
    TlsFiles tls;
    std::string cause;  // the end of the failure's description
  } cases[] = {
      {"another host name", trusted_.Issue("other-host", "DNS:other.invalid"),
       ": the server's certificate was refused: it does not match the host name"},
      {"expired", trusted_.Issue("expired", "IP:127.0.0.1", -2 * kDay, -kDay),
       ": the server's certificate was refused: it has expired"},
      {"unknown CA", unknown.Issue("unknown-issuer", "IP:127.0.0.1"),
       ": the server's certificate was refused: its issuer is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(sandbox_.StandInDir());
    auto standin = SecureStandIn(c.tls);
    ASSERT_TRUE(standin->ok()) << standin->error();

    PluginRun run = Run(*standin, Install(*standin));

    const std::string description = Outcome(run, "failure");
    EXPECT_TRUE(description.ends_with(c.cause)) << description;
    EXPECT_TRUE(standin->Records().empty()) << "a request got past the handshake";
    ExpectNothingWritten();
  }
}

TEST_F(ProductionPathE2ETest, ARedirectFromHttpsToHttpIsNotFollowed) {
  StandIn plain(sandbox_.dir.Path("plain"), kPartner, kSite, kRegID);
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto standin = SecureStandIn(trusted_.Issue("loopback", "IP:127.0.0.1"),
                               {"--token-status", "302", "--token-location",
                                plain.URL(std::string("/agent/tokens/") + kPlainToken)});
  ASSERT_TRUE(standin->ok()) << standin->error();

  PluginRun run = Run(*standin, Install(*standin));

  const std::string description = Outcome(run, "failure");
  EXPECT_TRUE(description.ends_with(": redirect from https to http refused")) << description;
  // The direct attempt and the system settings' each got the redirect; neither followed it.
  EXPECT_EQ(standin->Records().size(), 2u);
  EXPECT_TRUE(plain.Records().empty()) << "the plain address was asked";
  ExpectNothingWritten();
}

// A token service or a data centre that speaks nothing newer than TLS 1.1 gets no request, with
// a certificate the trust store backs: nothing is registered.
TEST_F(ProductionPathE2ETest, PeersThatSpeakOnlyTls10Or11GetNothing) {
  StubHttpServer outdated(trusted_.Issue("outdated", "IP:127.0.0.1"), TlsVersions::kOnly10And11);
  auto standin = SecureStandIn(trusted_.Issue("loopback", "IP:127.0.0.1"));
  ASSERT_TRUE(standin->ok()) << standin->error();
  struct Case {
    std::string name;
    std::string service_url, data_centre;
  } cases[] = {
      {"token service", outdated.URL("/agent"), standin->URL("/dc")},
      {"data centre", standin->URL("/agent"), outdated.URL("/dc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(sandbox_.Working());
    std::filesystem::remove(sandbox_.Backup());

    PluginRun run =
        RunPlugin(sandbox_.dir.Path("plugin"), sandbox_.Config(c.data_centre, c.data_centre),
                  Install(c.service_url), sandbox_.TempLocation(), PAVLET_PLUGIN_EXE);

    const std::string description = Outcome(run, "failure");
    EXPECT_NE(description.find(": TLS handshake failed"), std::string::npos) << description;
    EXPECT_EQ(FileText(sandbox_.Working()).find(std::string("DCRegId=") + kRegID),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(sandbox_.Backup()));
  }
  EXPECT_TRUE(outdated.Requests().empty());
  // Only the token service's answer for the data centre's case came from the stand-in.
  EXPECT_EQ(standin->Records().size(), 1u);
}

// The agent's proxy setting for `proxy` with `password`.
std::string AgentProxy(const Tinyproxy& proxy, const std::string& password) {
  return R"({"IP":"127.0.0.1","Port":)" + std::to_string(proxy.port()) + R"(,"UserName":")" +
         kProxyUser + R"(","Password":")" + password + R"(","Protocol":"http"})";
}

// The lines of `log` that name an attempt, in order, without their prefixes.
std::vector<std::string> Attempts(const std::string& log) {
  std::vector<std::string> attempts;
  for (const auto& line : SplitLines(log)) {
    for (const char* step : {"Request With-Proxy:", "Request with proxy failed",
                             "Request Without-Proxy:", "Request with IE-Proxy:"}) {
      if (line.find(step) != std::string::npos) attempts.push_back(step);
    }
  }
  return attempts;
}

// The attempts of `requests` requests that the agent's proxy refused and the direct path served.
std::vector<std::string> FallbackToDirect(int requests) {
  std::vector<std::string> attempts;
  for (int i = 0; i < requests; ++i) {
    attempts.insert(attempts.end(),
                    {"Request With-Proxy:", "Request with proxy failed", "Request Without-Proxy:"});
  }
  return attempts;
}

class AuthenticatingProxyE2ETest : public ProductionPathE2ETest {
 protected:
  void SetUp() override {
    ProductionPathE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!ToolPresent(Tinyproxy::kProgram)) PAVLET_CANNOT_RUN("tinyproxy is not installed");
    proxy_ = std::make_unique<Tinyproxy>(kProxyUser, kProxyPassword);
    ASSERT_TRUE(proxy_->ok()) << proxy_->error();
    standin_ = SecureStandIn(trusted_.Issue("loopback", "IP:127.0.0.1"));
    ASSERT_TRUE(standin_->ok()) << standin_->error();
    tunnel_ = "CONNECT 127.0.0.1:" + std::to_string(standin_->port()) + " HTTP/1.1";
  }

  // The password is in no file the run left and not in its answer.
  void ExpectPasswordKept(const PluginRun& run) const {
    EXPECT_EQ(run.log.find(kProxyPassword), std::string::npos);
    EXPECT_EQ(run.out.find(kProxyPassword), std::string::npos);
    EXPECT_EQ(run.err.find(kProxyPassword), std::string::npos);
    EXPECT_EQ(FileText(LastTaskPath()).find(kProxyPassword), std::string::npos);
    EXPECT_EQ(FileText(sandbox_.Working()).find(kProxyPassword), std::string::npos);
  }

  std::unique_ptr<Tinyproxy> proxy_;
  std::unique_ptr<StandIn> standin_;
  std::string tunnel_;  // the request line of a tunnel to the stand-in
};

TEST_F(AuthenticatingProxyE2ETest, TheAgentsProxyTunnelsWithItsCredentials) {
  PluginRun run = Run(*standin_, Install(*standin_, AgentProxy(*proxy_, kProxyPassword)));

  EXPECT_EQ(Outcome(run, "success"), "Ostrel installed successfully") << run.log;
  EXPECT_EQ(proxy_->Requests(),
            std::vector<std::string>(2, tunnel_ + " -> forwarded"));  // token, registration
  EXPECT_EQ(standin_->Records().size(), 2u);
  EXPECT_EQ(Attempts(run.log), std::vector<std::string>(2, "Request With-Proxy:"));
  ExpectPasswordKept(run);
}

TEST_F(AuthenticatingProxyE2ETest, RefusedCredentialsFallBackToTheDirectPath) {
  PluginRun run = Run(*standin_, Install(*standin_, AgentProxy(*proxy_, "wrong-password-1")));

  EXPECT_EQ(Outcome(run, "success"), "Ostrel installed successfully") << run.log;
  EXPECT_EQ(proxy_->Requests(), std::vector<std::string>(2, tunnel_ + " -> refused"));
  EXPECT_EQ(standin_->Records().size(), 2u);
  EXPECT_EQ(Attempts(run.log), FallbackToDirect(2));
  ExpectPasswordKept(run);
}

TEST_F(AuthenticatingProxyE2ETest, TheEnvironmentsProxyCarriesTheLaterAttempts) {
  // The attempts after the agent's proxy use the system settings: the environment's proxy.
  Tinyproxy system_proxy;
  ASSERT_TRUE(system_proxy.ok()) << system_proxy.error();

  PluginRun run = Run(*standin_, Install(*standin_, AgentProxy(*proxy_, "wrong-password-1")),
                      {"https_proxy=" + system_proxy.URL()});

  EXPECT_EQ(Outcome(run, "success"), "Ostrel installed successfully") << run.log;
  EXPECT_EQ(proxy_->Requests(), std::vector<std::string>(2, tunnel_ + " -> refused"));
  EXPECT_EQ(system_proxy.Requests(), std::vector<std::string>(2, tunnel_ + " -> forwarded"));
  EXPECT_EQ(standin_->Records().size(), 2u);
  EXPECT_EQ(Attempts(run.log), FallbackToDirect(2));
  ExpectPasswordKept(run);
}

TEST_F(AuthenticatingProxyE2ETest, WhenEveryWayFailsAllThreeAreTriedInOrder) {
  // The environment's proxy does not listen: the direct attempt and the system one both fail.
  PluginRun run = Run(*standin_, Install(*standin_, AgentProxy(*proxy_, "wrong-password-1")),
                      {"HTTPS_PROXY=http://127.0.0.1:" + std::to_string(FreeLoopbackPort())});

  Outcome(run, "failure");
  EXPECT_EQ(proxy_->Requests(), std::vector<std::string>{tunnel_ + " -> refused"});
  EXPECT_TRUE(standin_->Records().empty());
  EXPECT_EQ(Attempts(run.log),
            (std::vector<std::string>{"Request With-Proxy:", "Request with proxy failed",
                                      "Request Without-Proxy:", "Request with IE-Proxy:"}));
  ExpectNothingWritten();
  ExpectPasswordKept(run);
}

}  // namespace
}  // namespace pavlet
