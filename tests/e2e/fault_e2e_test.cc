// Faults around the built program: servers that fail or misbehave, proxies that do, full and
// read-only file systems (a small tmpfs in a private mount namespace), a child that floods its
// output. Whatever happens, the plug-in answers exactly once on standard output, leaves no
// partial or temporary file, and shows no secret in its log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "fakes/base64_encode.h"
#include "fakes/manager_fixture.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/installer_guard_lock.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"
#include "harness/stub_http_server.h"

namespace pavlet {
namespace {

constexpr char kTx[] = "tx-fault-1";
constexpr char kPlainToken[] = "reg-token-fault-77";
constexpr char kProxyPassword[] = "proxy-pass-w0rd-9";
constexpr char kPartnerDetails[] =
    R"({"PartnerID":"partner-7","ClientID":"c","SiteID":"site-9","EndpointID":"e"})";
// Blanks that take an otherwise good answer over the 1 MiB cap.
const std::string kOverCap(2 * 1024 * 1024, ' ');

// The response is one status notification and nothing else.
void ExpectOneNotification(const PluginRun& run, const std::string& status) {
  EXPECT_EQ(run.status, 0) << run.err << run.log;
  EXPECT_TRUE(run.out.starts_with("HTTP/1.1 200 OK\r\n")) << run.out.substr(0, 300);
  EXPECT_EQ(run.out.find("HTTP/1.1", 1), std::string::npos) << run.out.substr(0, 300);
  EXPECT_NE(run.out.find("\"actionStatus\": \"" + status + "\""), std::string::npos)
      << run.out.substr(0, 2000) << "\n"
      << run.log;
}

// A loopback port on which a socket listens; every connection gets `reply` (nothing at all when
// it is empty) after the first bytes of its request, and is closed. A silent listener instead
// reads the request and keeps the connection open without a word until it is destroyed.
class RawListener {
 public:
  enum class Mode { kReplyAndClose, kSilent };

  explicit RawListener(std::string reply = "", Mode mode = Mode::kReplyAndClose)
      : reply_(std::move(reply)), mode_(mode) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    listen(fd_, 16);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        if (mode_ == Mode::kSilent) {
          held_.push_back(client);
          continue;
        }
        char request[65536];
        if (!reply_.empty() && recv(client, request, sizeof request, 0) > 0) {
          send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        close(client);
      }
    });
  }
  static std::unique_ptr<RawListener> Silent() {
    return std::make_unique<RawListener>("", Mode::kSilent);
  }
  ~RawListener() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int client : held_) close(client);
  }
  int port() const { return port_; }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::string reply_;
  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;  // silent connections, touched only by the accepting thread
};

class FaultE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeRegistrationKey(sandbox.KeyFile()));
    token = SealRegistrationToken(sandbox.KeyFile(), kPlainToken);
    ASSERT_FALSE(token.empty());
    server.Answer("/agent/tokens/" + std::string(kPlainToken), 200, kPartnerDetails);
    server.Answer("/dc/tfr_wplinuxreg.asp", 200, "OK|registered|4711");
  }

  std::string InstallRequest(const std::string& service_url,
                             const std::string& proxy_line = "") const {
    std::vector<std::string> headers = {
        std::string("X-Request-Id: ") + kTx, "Orvanta-Platform-Agent-Service-Url: " + service_url,
        "Private-Endpoint: endpoint-7", "Orvanta-Platform-Registration-Token: " + token};
    if (!proxy_line.empty()) headers.push_back(proxy_line);
    return HttpRequest(Sandbox::kInstallRoute, headers);
  }

  // An uninstall request with an empty proxy record ("{}").
  std::string UninstallRequest() const {
    return HttpRequest(Sandbox::kUninstallRoute,
                       {std::string("X-Request-Id: ") + kTx,
                        "Orvanta-Platform-Agent-Service-Url: " + server.URL("/agent"),
                        "Orvanta-Platform-Proxy-Setting: e30="});
  }

  std::string Config() const { return sandbox.Config(server.URL("/dc"), ""); }

  // Runs outside RunPlugin check their log themselves: no registration token, sealed or clear,
  // no proxy password, no key material.
  void ExpectNoSecrets(const std::string& log) const {
    const std::string key = FileText(sandbox.KeyFile());
    for (const std::string& secret : {std::string(kPlainToken), token, std::string(kProxyPassword),
                                      key.substr(0, key.find_first_of(" \n"))}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << "secret in log: " << secret;
    }
  }

  // The working copy is absent or complete; no temporary file is left.
  void ExpectNoPartialIni() const {
    EXPECT_TRUE(TempFiles(sandbox.TempLocation()).empty());
    if (std::filesystem::exists(sandbox.Working())) {
      EXPECT_NE(FileText(sandbox.Working()).find("[ProxySettings]"), std::string::npos);
    }
  }

  void Reset() const {
    for (const auto& path : {sandbox.Working(), sandbox.Backup(), sandbox.Installed()}) {
      std::filesystem::remove(path);
    }
  }

  Sandbox sandbox;
  StubHttpServer server;
  std::string token;
};

TEST_F(FaultE2ETest, TokenServiceAndDataCentreFaultsFailTheInstallCleanly) {
  const int refused_port = FreeLoopbackPort();
  RawListener closing;
  struct Case {
    std::string name;
    bool token_fault;  // false keeps the good partner details
    int token_status;
    std::string token_body;
    int dc_status;
    std::string dc_body;
    std::string service_url;  // "" is the stub
  } cases[] = {
      {"token service refuses", false, 200, "", 200, "",
       "http://127.0.0.1:" + std::to_string(refused_port)},
      {"token service closes the connection", false, 200, "", 200, "",
       "http://127.0.0.1:" + std::to_string(closing.port())},
      {"token service 404", true, 404, "no such token", 200, "", ""},
      {"token service 500", true, 500, "", 200, "", ""},
      {"token service answers HTML", true, 200, "<html>gateway</html>", 200, "", ""},
      {"token service answers a deep nest", true, 200, std::string(100000, '['), 200, "", ""},
      {"token service answer over the cap", true, 200, kPartnerDetails + kOverCap, 200, "", ""},
      {"data centre 404", false, 200, "", 404, "", ""},
      {"data centre 500", false, 200, "", 500, "Internal error", ""},
      {"data centre answers the wrong form", false, 200, "", 200, "registered", ""},
      {"data centre answer over the cap", false, 200, "", 200, kOverCap + "OK|r|4711", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.token_fault) {
      server.Answer("/agent/tokens/" + std::string(kPlainToken), c.token_status, c.token_body);
    } else {
      server.Answer("/agent/tokens/" + std::string(kPlainToken), 200, kPartnerDetails);
    }
    server.Answer("/dc/tfr_wplinuxreg.asp", c.dc_status,
                  c.dc_body.empty() && c.dc_status == 200 ? "OK|registered|4711" : c.dc_body);
    const std::string service = c.service_url.empty() ? server.URL("/agent") : c.service_url;

    PluginRun run = sandbox.Run(Config(), InstallRequest(service));

    ExpectOneNotification(run, "failure");
    ExpectNoPartialIni();
    // No registration ID came back, so none may be in any copy.
    EXPECT_EQ(FileText(sandbox.Working()).find("DCRegId=4711"), std::string::npos);
    EXPECT_EQ(FileText(sandbox.Backup()).find("DCRegId=4711"), std::string::npos);
  }
}

// A member from the token service that holds a control character never reaches root's INI file:
// the install fails before any file is written or any registration is sent.
TEST_F(FaultE2ETest, ControlCharactersFromTheTokenServiceWriteNoIniFile) {
  for (const char* member : {"\\u0000", "\\u000b", "\\u001b[2J", "\x7f"}) {
    SCOPED_TRACE(member);
    Reset();
    server.Answer("/agent/tokens/" + std::string(kPlainToken), 200,
                  std::string(R"({"PartnerID":"partner-7)") + member +
                      R"(","ClientID":"c","SiteID":"site-9","EndpointID":"e"})");

    PluginRun run = sandbox.Run(Config(), InstallRequest(server.URL("/agent")));

    ExpectOneNotification(run, "failure");
    EXPECT_NE(run.out.find("Error parsing legagcy config , err : field MemberID holds a control "
                           "character"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(std::filesystem::exists(sandbox.Working()));
    EXPECT_FALSE(std::filesystem::exists(sandbox.Backup()));
    EXPECT_TRUE(TempFiles(sandbox.TempLocation()).empty());
    for (const StubRequest& sent : server.Requests()) {
      EXPECT_NE(sent.path, "/dc/tfr_wplinuxreg.asp");
    }
  }
}

// An answer from the primary address that breaks off, or none at all, sends the registration to
// the secondary address, which gives the ID that is kept.
TEST_F(FaultE2ETest, ABrokenAnswerFromThePrimaryAddressFallsBackToTheSecondary) {
  RawListener cut_short(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 400\r\n\r\nOK|regis");
  RawListener closing;
  for (const auto& [name, port] : {std::pair<std::string, int>{"cut short", cut_short.port()},
                                   {"closed at once", closing.port()}}) {
    SCOPED_TRACE(name);
    Reset();
    const std::string primary = "http://127.0.0.1:" + std::to_string(port) + "/dc";
    PluginRun run = sandbox.Run(sandbox.Config(primary, server.URL("/dc")),
                                InstallRequest(server.URL("/agent")));

    ExpectOneNotification(run, "success");
    EXPECT_NE(FileText(sandbox.Working()).find("DCRegId=4711"), std::string::npos) << run.log;
    ExpectNoPartialIni();
  }
}

TEST_F(FaultE2ETest, FailingAgentProxyFallsBackToADirectConnection) {
  RawListener proxy_407(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  RawListener closing;
  RawListener closing_mid_answer(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n"
      "{\"PartnerID\":\"partner-");
  struct Case {
    std::string name;
    int port;
  } cases[] = {
      {"proxy refuses", FreeLoopbackPort()},
      {"proxy answers 407", proxy_407.port()},
      {"proxy closes the connection", closing.port()},
      {"proxy closes in the middle of an answer", closing_mid_answer.port()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const std::string setting = R"({"IP":"127.0.0.1","Port":)" + std::to_string(c.port) +
                                R"(,"UserName":"agent","Password":")" + kProxyPassword +
                                R"(","Protocol":"http"})";
    PluginRun run = sandbox.Run(
        Config(), InstallRequest(server.URL("/agent"),
                                 "Orvanta-Platform-Proxy-Setting: " + EncodeStdBase64(setting)));

    ExpectOneNotification(run, "success");
    EXPECT_NE(FileText(sandbox.Working()).find("DCRegId=4711"), std::string::npos);
    ExpectNoPartialIni();
  }
}

TEST_F(FaultE2ETest, UninstallScriptFloodingItsOutputStillEnds) {
  WriteFileText(sandbox.Working(), LegacyIni("42"));
  WriteFileText(sandbox.Backup(), LegacyIni("42"));
  WriteFileText(sandbox.Script(),
                "#!/bin/bash\n"
                "head -c 8000000 /dev/zero | tr '\\0' o\n"
                "head -c 8000000 /dev/zero | tr '\\0' e >&2\n"
                "echo done\n");
  const std::string request = UninstallRequest();

  PluginRun run = sandbox.Run(Config(), request);

  ExpectOneNotification(run, "success");
  EXPECT_EQ(run.out.find("ooooo"), std::string::npos);
}

// Runs the plug-in inside a private mount namespace: `setup` (shell lines) runs first, in the
// namespace, with TEMP naming the temporary location and PLUGIN the folder of the configuration
// and log. What the run leaves in TEMP is copied out to "result/" before the namespace ends.
struct NamespacedRun {
  PluginRun run;
  std::vector<std::string> left;  // names in TEMP after the run
};

NamespacedRun RunInNamespace(const Sandbox& sandbox, const std::string& config,
                             const std::string& request, const std::string& setup) {
  const std::string plugin = sandbox.dir.Path("plugin");
  const std::string result = sandbox.dir.Path("result");
  std::filesystem::remove_all(result);
  std::filesystem::create_directories(result);
  WriteFileText(plugin + "/pavlet_agent_plugin_cfg.json", config);
  WriteFileText(result + "/request", request);
  const std::string script =
      "set -e\n"
      "TEMP='" +
      sandbox.TempLocation() + "'\nPLUGIN='" + plugin + "'\nR='" + result + "'\n" +
      PrivateMountsLines({"\"$TEMP\"", "\"$PLUGIN\"", "/opt"}) + setup +
      "\ncd \"$TEMP\"\nset +e\n"
      "env -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u HTTP_PROXY -u HTTPS_PROXY "
      "-u ALL_PROXY -u NO_PROXY '" PAVLET_PLUGIN_EXE
      "' \"$PLUGIN/pavlet_agent_plugin_cfg.json\" "
      "\"$PLUGIN/pavlet_agent_plugin.log\" < \"$R/request\" > \"$R/out\" 2> \"$R/err\"\n"
      "echo $? > \"$R/status\"\n"
      "ls -A \"$TEMP\" > \"$R/left\"\n"
      "cp \"$PLUGIN/pavlet_agent_plugin.log\" \"$R/log\" 2>/dev/null\n"
      "for f in OstrelMobile.ini OstrelMobile.ini.backup; do\n"
      "  [ -f \"$TEMP/$f\" ] && cp \"$TEMP/$f\" \"$R/$f\"\n"
      "done\n"
      "exit 0\n";
  WriteFileText(result + "/script.sh", script);
  InstallerGuardLock lock(InstallerGuardLock::Mode::kShared);
  NamespacedRun out;
  const int status = RunProgram(
      {"/usr/bin/unshare", "-m", "--propagation", "unchanged", "/bin/sh", result + "/script.sh"},
      result + "/unshare.txt");
  EXPECT_EQ(status, 0) << FileText(result + "/unshare.txt");
  out.run.out = FileText(result + "/out");
  out.run.err = FileText(result + "/err");
  out.run.log = FileText(result + "/log");
  const std::string code = FileText(result + "/status");
  out.run.status = code.empty() ? -1 : std::stoi(code);
  for (const auto& line : SplitLines(FileText(result + "/left"))) {
    if (!line.empty()) out.left.push_back(line);
  }
  return out;
}

// A tmpfs of 64 KiB on the folder, filled so that no data block is free.
std::string FullTmpfsOn(const std::string& folder_variable) {
  return "mount -t tmpfs -o size=64k tmpfs \"$" + folder_variable +
         "\"\nhead -c 1000000 /dev/zero > \"$" + folder_variable + "/filler\" 2>/dev/null || true";
}

TEST_F(FaultE2ETest, FullOrReadOnlyTemporaryLocationFailsWithoutPartialFiles) {
  struct Case {
    std::string name;
    std::string setup;
  } cases[] = {
      {"disk full while the INI copy is written", FullTmpfsOn("TEMP")},
      {"read-only temporary location",
       "mount -t tmpfs -o size=1m tmpfs \"$TEMP\"\nmount -o remount,ro \"$TEMP\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NamespacedRun ns =
        RunInNamespace(sandbox, Config(), InstallRequest(server.URL("/agent")), c.setup);
    ExpectOneNotification(ns.run, "failure");
    for (const auto& name : ns.left) EXPECT_EQ(name, "filler");
    ExpectNoSecrets(ns.run.log);
  }
}

TEST_F(FaultE2ETest, FullLogFolderStillAnswersOnce) {
  // The configuration is written before the folder fills; the log then cannot grow.
  const std::string setup =
      "cp \"$PLUGIN/pavlet_agent_plugin_cfg.json\" \"$R/cfg\"\n"
      "mount -t tmpfs -o size=64k tmpfs \"$PLUGIN\"\n"
      "cp \"$R/cfg\" \"$PLUGIN/pavlet_agent_plugin_cfg.json\"\n"
      "head -c 1000000 /dev/zero > \"$PLUGIN/filler\" 2>/dev/null || true";
  NamespacedRun ns = RunInNamespace(sandbox, Config(), InstallRequest(server.URL("/agent")), setup);
  ExpectOneNotification(ns.run, "success");
  ExpectNoSecrets(ns.run.log);
  EXPECT_NE(FileText(sandbox.dir.Path("result/OstrelMobile.ini")).find("DCRegId=4711"),
            std::string::npos);
}

TEST_F(FaultE2ETest, LogFolderRemovedDuringTheRunStillAnswersOnce) {
  WriteFileText(sandbox.Working(), LegacyIni("42"));
  WriteFileText(sandbox.Backup(), LegacyIni("42"));
  // The uninstall script takes the log's folder away while the plug-in runs.
  WriteFileText(sandbox.Script(), "#!/bin/bash\nrm -rf '" + sandbox.dir.Path("plugin") + "'\n");
  const std::string request = UninstallRequest();

  PluginRun run = sandbox.Run(Config(), request);

  ExpectOneNotification(run, "success");
  EXPECT_FALSE(std::filesystem::exists(sandbox.dir.Path("plugin")));
  std::filesystem::create_directories(sandbox.dir.Path("plugin"));
}

TEST_F(FaultE2ETest, AnswersThatNeverComeEndWithinTheTimeLimit) {
  // Peers that take the connection and the request and then say nothing. The configuration's
  // whole-request limit is one minute, the smallest it can express, and a silent server costs
  // two of them (the direct attempt, then the system-proxy one, which with no proxy variables
  // goes straight again), so the rows run at once, each in its own mount namespace with its own
  // /opt and so its own task lock.
  auto silent = RawListener::Silent();
  const std::string proxy_setting =
      R"({"IP":"127.0.0.1","Port":)" + std::to_string(silent->port()) +
      R"(,"UserName":"agent","Password":")" + kProxyPassword + R"(","Protocol":"http"})";
  struct Case {
    std::string name;
    std::string service_url;  // the token service
    std::string data_centre;
    std::string proxy_line;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"token service never answers", silent->URL("/agent"), server.URL("/dc"), "", "failure"},
      {"data centre never answers", server.URL("/agent"), silent->URL("/dc"), "", "failure"},
      {"proxy never answers", server.URL("/agent"), server.URL("/dc"),
       "Orvanta-Platform-Proxy-Setting: " + EncodeStdBase64(proxy_setting), "success"},
  };
  std::vector<std::unique_ptr<Sandbox>> sandboxes;
  std::vector<NamespacedRun> runs(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sandboxes.push_back(std::make_unique<Sandbox>());
    const Sandbox& row = *sandboxes.back();
    WritePrivateFileText(row.KeyFile(), FileText(sandbox.KeyFile()));
    const std::string config = row.Config(cases[i].data_centre, "");
    const std::string request = InstallRequest(cases[i].service_url, cases[i].proxy_line);
    // The thread holds its own sandbox: `sandboxes` grows (and moves its elements) meanwhile.
    threads.emplace_back([&runs, &row, i, config, request] {
      runs[i] = RunInNamespace(row, config, request, "mount -t tmpfs tmpfs /opt");
    });
  }
  for (auto& thread : threads) thread.join();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ExpectOneNotification(runs[i].run, cases[i].status);
    ExpectNoSecrets(runs[i].run.log);
    // It was the time limit that ended the silent exchange.
    EXPECT_NE(runs[i].run.log.find("timed out after 60"), std::string::npos);
    EXPECT_TRUE(runs[i].left.empty() || std::all_of(runs[i].left.begin(), runs[i].left.end(),
                                                    [](const std::string& name) {
                                                      return name.starts_with("OstrelMobile.ini");
                                                    }))
        << runs[i].left.size();
    const std::string working = FileText(sandboxes[i]->dir.Path("result/OstrelMobile.ini"));
    if (cases[i].status == "success") {
      EXPECT_NE(working.find("DCRegId=4711"), std::string::npos);
    } else {
      EXPECT_EQ(working.find("DCRegId=4711"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pavlet
