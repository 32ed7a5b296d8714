#include "handler/dispatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "common/json.h"
#include "fakes/manager_fixture.h"
#include "fakes/token_header.h"
#include "handler/notification.h"
#include "handler/task_lock.h"

namespace pavlet {
namespace {

// A server that hands out one prepared request and keeps what is sent.
class FakeServer final : public protocol::Server {
 public:
  Result<std::shared_ptr<protocol::Request>> ReceiveRequest() override {
    if (receive_error) return receive_error;
    // Match the way the framing does: exact path, first registered wins.
    for (std::size_t i = 0; i < routes.size(); ++i) {
      if (routes[i] == request->path) {
        request->route = protocol::Route{routes[i], i};
        break;
      }
    }
    return request;
  }
  void RegisterRoutes(const std::vector<std::string>& list) override {
    routes.insert(routes.end(), list.begin(), list.end());
  }
  Error SendResponse(const protocol::Response& response) override {
    if (on_send) on_send();
    sent.push_back(response);
    return Error();
  }

  std::shared_ptr<protocol::Request> request = std::make_shared<protocol::Request>();
  Error receive_error;
  std::vector<std::string> routes;
  std::vector<protocol::Response> sent;
  std::function<void()> on_send;
};

// The dispatcher over the real manager in its in-memory environment.
struct DispatchFixture : ManagerFixture {
  DispatchFixture() {
    config->PluginPath["installOstrel"] = "/pavlet/installOstrel";
    config->PluginPath["moveAgent"] = "/pavlet/moveAgent";
    server->request->path = "/pavlet/installOstrel";
    server->request->headers.SetKeyValue("Orvanta-Platform-Agent-Service-Url", "https://a.example");
    server->request->headers.SetKeyValue("X-Request-Id", "tx-9");
  }

  const protocol::Response& Run() {
    env->now = Time{1709659812, 5, 0};
    Dispatcher h(capture.log, config, shared_manager(), env, server, lock_path, last_task_path,
                 routes);
    EXPECT_FALSE(h.StartProcess());
    EXPECT_EQ(server->sent.size(), 1u);
    return server->sent.back();
  }

  // A move to site S1 of a machine registered as 42, which the data centre registers anew.
  void MoveRequest() {
    server->request->path = "/pavlet/moveAgent";
    server->request->body = std::make_shared<protocol::StringBody>("eyJkZXN0X3NpdGVfaWQiOiJTMSJ9");
    Put("temp/OstrelMobile.ini", LegacyIni("42"));
    Put("temp/OstrelMobile.ini.backup", LegacyIni("42"));
    dc->Answer("http://primary/tfr_wpagentuninstallpid.asp", 200, "done");
    dc->Answer("http://primary/tfr_wplinuxreg.asp", 200, "OK|x|99");
  }

  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  std::span<const RouteEntry> routes = kRouteTable;
  // Its folder does not exist yet.
  std::string lock_path = dir.Path("plugin/pavlet_agent_plugin.lock");
  std::string last_task_path = dir.Path("last_task.json");
};

std::string Description(const protocol::Response& response) {
  auto body = Json::parse(response.body.value_or("null"));
  return body.value("statusDescription", "") + "|" + body.value("action", "") + "|" +
         body.value("actionStatus", "");
}

TEST(DispatchTest, FailuresBeforeTheRouteAnswerWithInstallFailures) {
  {
    DispatchFixture f;
    f.server->receive_error = Error::New("unexpected end of stream");
    const auto& sent = f.Run();
    EXPECT_EQ(sent.transaction_id, "PAVLET-PLUGIN");
    EXPECT_EQ(Description(sent),
              "ErrorHandleRequest unable to receive request. Error unexpected end of stream|"
              "install|failure");
    EXPECT_TRUE(f.capture.Contains("PAVLET-PLUGIN handler/dispatch.cc:"));
  }
  {
    DispatchFixture f;
    f.server->request->headers.erase("Orvanta-Platform-Agent-Service-Url");
    EXPECT_EQ(Description(f.Run()),
              "ErrorHandleRequest failed to process request as AgentServiceURL is empty|install|"
              "failure");
  }
  {
    DispatchFixture f;
    f.server->request->path = "/pavlet/uninstallOstrel";  // not configured
    EXPECT_EQ(Description(f.Run()),
              "ErrorHandleRequest Could not match to any route|install|failure");
  }
}

TEST(DispatchTest, MissingTransactionIdIsMadeFromTheClock) {
  DispatchFixture f;
  f.server->request->headers.erase("X-Request-Id");
  f.server->request->path = "/nowhere";
  EXPECT_EQ(f.Run().transaction_id, "2024-03-05T17:30:12Z");
  EXPECT_EQ(f.server->request->headers.GetKeyValue("X-Request-Id"), "2024-03-05T17:30:12Z");
}

// Dispatch answers with the handler's notification; a failure's reason is logged after the
// answer is built, the description unless the handler names another reason.
TEST(DispatchTest, HandlerOutcomes) {
  const auto run = [](HandleRoute handle, DispatchFixture& f) {
    const RouteEntry table[] = {
        {"installOstrel", handle, kActionInstall, ProxyHeader::kNotRead, "%v"}};
    f.routes = table;
    const protocol::Response& sent = f.Run();
    f.routes = kRouteTable;
    return sent;
  };
  const std::string logged = "ERROR  Request-Error Route handle error ";
  {
    DispatchFixture f;
    const auto& sent =
        run([](const HandlerParts&, const Task&,
               protocol::Request&) { return Succeeded(kActionRegenerate, "fine", "42"); },
            f);
    EXPECT_EQ(Description(sent), "fine|reGenerateRegID|success");
    EXPECT_EQ(sent.headers.GetKeyValue("Orvanta-Plugin-Broker-Path"), "/reGenerateRegID");
    EXPECT_FALSE(f.capture.Contains("Route handle error"));
  }
  {
    DispatchFixture f;
    const auto& sent = run([](const HandlerParts&, const Task&,
                              protocol::Request&) { return Failed(kActionUninstall, "boom"); },
                           f);
    EXPECT_EQ(Description(sent), "boom|uninstall|failure");
    EXPECT_TRUE(f.capture.Contains(logged + "boom"));
    const std::string text = f.capture.Dump();
    EXPECT_LT(text.find("To be sent"), text.find(logged)) << text;
  }
  {
    DispatchFixture f;
    const auto& sent =
        run([](const HandlerParts&, const Task&,
               protocol::Request&) { return Failed(kActionRegenerate, "shown", "logged"); },
            f);
    EXPECT_EQ(Description(sent), "shown|reGenerateRegID|failure");
    EXPECT_TRUE(f.capture.Contains(logged + "logged"));
    EXPECT_FALSE(f.capture.Contains(logged + "shown"));
  }
}

// The manager holds the same configuration: when its operation runs, the request's environment
// is already on it (the token service is handed it when the install makes a new INI file).
TEST(DispatchTest, TheManagerSeesTheRequestsEnvironment) {
  DispatchFixture f;
  f.config->Environment = "PROD";
  f.config->RegistrationTokenKeyFile = PutTestKeyFile(*f.env, f.dir.Path("key.hex"));
  f.server->request->headers.SetKeyValue("Orvanta-Platform-Registration-Token",
                                         SealedTokenHeader("tok"));
  f.server->request->headers.SetKeyValue("Orvanta-Platform-Agent-Service-Url",
                                         "https://svc.qa.example");
  f.Run();
  ASSERT_EQ(f.tokens->tasks.size(), 1u);
  EXPECT_EQ(f.tokens->tasks[0].environment, "QA");
  EXPECT_EQ(f.tokens->tasks[0].service_url, "https://svc.qa.example");
  EXPECT_EQ(f.config->Environment, "PROD");  // the configuration stays as it was read
}

TEST(DispatchTest, SecretsAreMaskedInTheRequestLine) {
  DispatchFixture f;
  f.server->request->headers.SetKeyValue("Orvanta-Platform-Registration-Token", "deadbeef99");
  f.server->request->headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "c2VjcmV0");
  f.server->request->headers.SetKeyValue("Orvanta-Platform-Agent-Service-Url",
                                         "https://agent:pa55@svc.example/x");
  f.Run();
  EXPECT_TRUE(f.capture.Contains("ReceiveRequest: {Path:/pavlet/installOstrel"));
  EXPECT_TRUE(f.capture.Contains("Orvanta-Platform-Agent-Service-Url:[https://***@svc.example/x]"));
  EXPECT_FALSE(f.capture.Contains("deadbeef99"));
  EXPECT_FALSE(f.capture.Contains("c2VjcmV0"));
  EXPECT_FALSE(f.capture.Contains("pa55"));
}

// Whether some open file description holds the lock on `path`; false when there is no file.
bool LockedElsewhere(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

TEST(DispatchTest, TheTaskLockIsHeldUntilTheResponseIsSent) {
  DispatchFixture f;
  f.MoveRequest();
  bool held_while_sending = false;
  f.server->on_send = [&] { held_while_sending = LockedElsewhere(f.lock_path); };
  EXPECT_EQ(Description(f.Run()), "Successfully moved agent to site S1|moveAgent|success");
  EXPECT_TRUE(held_while_sending);
  EXPECT_FALSE(LockedElsewhere(f.lock_path));
}

TEST(DispatchTest, ABusyTaskLockFailsWithTheRoutesActionAndRunsNothing) {
  struct Case {
    const char* path;
    const char* action;
  } cases[] = {
      {"/pavlet/installOstrel", "install"},
      {"/pavlet/uninstallOstrel", "uninstall"},
      {"/pavlet/regenerateregid", "reGenerateRegID"},
      {"/pavlet/forceregenerateregid", "reGenerateRegID"},
      {"/pavlet/moveAgent", "moveAgent"},
  };
  for (const Case& c : cases) {
    DispatchFixture f;
    f.config->PluginPath["uninstallOstrel"] = "/pavlet/uninstallOstrel";
    f.config->PluginPath["regenerateregid"] = "/pavlet/regenerateregid";
    f.config->PluginPath["forceregenerateregid"] = "/pavlet/forceregenerateregid";
    f.config->TaskLockWaitInSeconds = 0;
    f.server->request->path = c.path;
    CaptureLog other;
    TaskLock holder = TaskLock::Acquire(f.lock_path, 0, *other.log, "other");
    ASSERT_EQ(holder.state(), TaskLock::State::kHeld) << c.path;
    EXPECT_EQ(Description(f.Run()),
              std::string("another pavlet-plugin task is still running|") + c.action + "|failure")
        << c.path;
    EXPECT_TRUE(f.capture.Contains("Request-Error another pavlet-plugin task is still running"))
        << c.path;
    // Nothing but the record of the last task.
    EXPECT_EQ(f.env->calls, std::vector<std::string>{"write " + f.last_task_path}) << c.path;
  }
}

TEST(DispatchTest, RequestsGoOnWithoutATaskLockThatCannotBeMade) {
  DispatchFixture f;
  f.MoveRequest();
  f.lock_path = f.dir.Write("file", "") + "/pavlet_agent_plugin.lock";  // under a plain file
  EXPECT_EQ(Description(f.Run()), "Successfully moved agent to site S1|moveAgent|success");
  EXPECT_TRUE(
      f.capture.Contains("WARN   Going on without the task lock: create folder of " + f.lock_path))
      << f.capture.Lines().back();
}

// The install's closing line is the last it writes: after its answer is built and announced,
// followed only by dispatch's own error.
TEST(DispatchTest, TheInstallsClosingLineFollowsItsAnswer) {
  DispatchFixture f;
  f.Put("temp/OstrelMobile.ini", LegacyIni(""));
  f.dc->Answer("http://primary", 500, "boom");
  f.Run();
  const std::vector<std::string> lines = f.capture.Lines();
  const auto at = [&lines](std::string_view text) {
    return std::find_if(
               lines.begin(), lines.end(),
               [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
           lines.begin();
  };
  const auto closing = at("INFO   Terminating Ostrel Installation Utility");
  ASSERT_LT(closing, std::ssize(lines));
  EXPECT_LT(at("Error response: To be sent"), closing);
  EXPECT_NE(lines[static_cast<std::size_t>(closing)].find("handler/install_handler.cc:"),
            std::string::npos)
      << lines[static_cast<std::size_t>(closing)];
  EXPECT_EQ(at("Route handle error"), closing + 1);
  EXPECT_EQ(closing + 2, std::ssize(lines));
}

// Each answer to a request of a route leaves its outcome; other requests leave nothing.
TEST(DispatchTest, TheLastTaskIsKept) {
  {
    DispatchFixture f;
    f.MoveRequest();
    f.Run();
    EXPECT_EQ(f.env->Get(f.last_task_path),
              "{\n   \"route\": \"moveAgent\",\n   \"action\": \"moveAgent\",\n"
              "   \"actionStatus\": \"success\",\n"
              "   \"statusDescription\": \"Successfully moved agent to site S1\",\n"
              "   \"legacyRegID\": \"\",\n   \"transactionId\": \"tx-9\",\n"
              "   \"startedUTC\": \"2024-03-05T17:30:12Z\",\n"
              "   \"finishedUTC\": \"2024-03-05T17:30:12Z\"\n}\n");
  }
  {
    // A failure, here the install of a machine without any INI copy or token.
    DispatchFixture f;
    f.Run();
    Json kept = Json::parse(f.env->Get(f.last_task_path));
    EXPECT_EQ(kept.value("route", ""), "installOstrel");
    EXPECT_EQ(kept.value("actionStatus", ""), "failure");
    EXPECT_TRUE(kept.value("statusDescription", "").starts_with("Failed to decrypt"));
  }
  {
    DispatchFixture f;
    f.server->request->path = "/pavlet/unknown";
    f.Run();
    f.server->request->headers.erase("Orvanta-Platform-Agent-Service-Url");
    f.server->request->path = "/pavlet/installOstrel";
    f.server->sent.clear();
    f.Run();
    EXPECT_FALSE(f.env->Has(f.last_task_path));
  }
  {
    // A record that cannot be written changes nothing but a warning.
    DispatchFixture f;
    f.MoveRequest();
    f.env->Fail("write " + f.last_task_path, "open: not a directory");
    EXPECT_EQ(Description(f.Run()), "Successfully moved agent to site S1|moveAgent|success");
    EXPECT_TRUE(
        f.capture.Contains("WARN   the last task's outcome was not kept in " + f.last_task_path))
        << f.capture.Dump();
  }
}

// Requests that match no route leave the lock alone.
TEST(DispatchTest, UnmatchedRequestsTakeNoTaskLock) {
  DispatchFixture f;
  f.server->request->path = "/pavlet/unknown";
  f.config->TaskLockWaitInSeconds = 0;
  CaptureLog other;
  TaskLock holder = TaskLock::Acquire(f.lock_path, 0, *other.log, "other");
  EXPECT_EQ(Description(f.Run()),
            "ErrorHandleRequest Could not match to any route|install|failure");
}

}  // namespace
}  // namespace pavlet
