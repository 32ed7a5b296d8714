// Two plug-in processes at once: the second waits for the first to finish its task, or gives up
// after its wait limit without doing anything. Both see the same private /opt, which holds the
// lock file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/json.h"
#include "handler/task_lock.h"
#include "harness/e2e_sandbox.h"
#include "harness/stand_in.h"

namespace pavlet {
namespace {

constexpr char kRegID[] = "4711";

// Whether a process holds the task lock; probing takes it for a moment when it is free.
bool LockHeld() {
  int fd = open(TaskLockPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A plug-in process that this test program started, or 0.
pid_t PluginChild() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t open = line.find(" (pavlet-plugin) ");
    if (open == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    std::istringstream(line.substr(open + 17)) >> state >> parent;
    if (parent == getpid()) return std::stoi(line.substr(0, open));
  }
  return 0;
}

class TaskLockE2ETest : public ::testing::Test {
 protected:
  // A held answer would keep the stand-in from stopping.
  ~TaskLockE2ETest() override {
    if (standin) OpenGate();
  }

  // The stand-in data centre holds its registration answers back until the test opens the gate.
  void Start() {
    standin = std::make_unique<StandIn>(sandbox.StandInDir(), "partner-7", "site-9", kRegID,
                                        std::vector<std::string>{"--register-gate", Gate()});
    ASSERT_TRUE(standin->ok()) << standin->error();
    ASSERT_TRUE(MakeRegistrationKey(sandbox.KeyFile()));
    token = SealRegistrationToken(sandbox.KeyFile(), "reg-token-5f1c");
    ASSERT_FALSE(token.empty());
  }

  std::string Config(int lock_wait_seconds) const {
    Json config =
        Json::parse(sandbox.Config(standin->URL("/dc/primary"), standin->URL("/dc/secondary")));
    config["TaskLockWaitInSeconds"] = lock_wait_seconds;
    return config.dump(2);
  }

  // An install of its own transaction, with configuration and log in the folder `name`.
  PluginRun Install(const std::string& name, int lock_wait_seconds) const {
    std::filesystem::create_directories(sandbox.dir.Path(name));
    const std::string request = HttpRequest(
        Sandbox::kInstallRoute,
        {"X-Request-Id: tx-" + name,
         "Orvanta-Platform-Agent-Service-Url: " + standin->URL("/agent"),
         "Private-Endpoint: endpoint-7", "Orvanta-Platform-Registration-Token: " + token});
    return RunPlugin(sandbox.dir.Path(name), Config(lock_wait_seconds), request,
                     sandbox.TempLocation());
  }

  std::string Gate() const { return sandbox.dir.Path("gate"); }
  void OpenGate() const { WriteFileText(Gate(), ""); }
  // Whether the data centre holds a registration back: its request has come, no answer left.
  bool RegistrationHeld() const { return standin->Records().size() == 2; }

  Sandbox sandbox;
  std::unique_ptr<StandIn> standin;
  std::string token;
};

TEST_F(TaskLockE2ETest, TheSecondInstallWaitsAndWorksOnWhatTheFirstLeft) {
  Start();
  PluginRun first;
  std::thread running([&] { first = Install("first", 300); });
  ASSERT_TRUE(WaitUntil([&] { return RegistrationHeld(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(LockHeld());
  PluginRun second;
  std::thread waiting([&] { second = Install("second", 300); });
  // The gate opens once the second one has said that it waits.
  const bool said = WaitUntil(
      [&] {
        return FileText(sandbox.dir.Path("second/pavlet_agent_plugin.log"))
                   .find("Another pavlet-plugin task is running") != std::string::npos;
      },
      std::chrono::seconds(20));
  OpenGate();
  running.join();
  waiting.join();
  ASSERT_TRUE(said) << second.log;

  EXPECT_EQ(NormaliseTimestamp(first.out),
            NotificationResponse("tx-first", "install", "success", "Ostrel installed successfully",
                                 kRegID))
      << first.log;
  // The first one's registration is there by the time the second one looks.
  EXPECT_EQ(
      NormaliseTimestamp(second.out),
      NotificationResponse("tx-second", "install", "success", "Ostrel already installed", kRegID))
      << second.log;
  EXPECT_NE(second.log.find("Another pavlet-plugin task is running; waiting up to 300 s for it"),
            std::string::npos)
      << second.log;
  EXPECT_NE(second.log.find("Waited "), std::string::npos) << second.log;
  EXPECT_EQ(standin->Records().size(), 2u);  // the first one's token request and registration
}

TEST_F(TaskLockE2ETest, AnInstallThatCannotWaitLongEnoughChangesNothing) {
  Start();
  PluginRun first;
  std::thread running([&] { first = Install("first", 300); });
  ASSERT_TRUE(WaitUntil([&] { return RegistrationHeld(); }, std::chrono::seconds(20)));
  PluginRun second = Install("second", 1);
  const std::size_t calls_meanwhile = standin->Records().size();
  OpenGate();
  running.join();

  EXPECT_EQ(NormaliseTimestamp(second.out),
            NotificationResponse("tx-second", "install", "failure",
                                 "another pavlet-plugin task is still running"))
      << second.log;
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(NormaliseTimestamp(first.out),
            NotificationResponse("tx-first", "install", "success", "Ostrel installed successfully",
                                 kRegID))
      << first.log;
  EXPECT_EQ(calls_meanwhile, 2u);
  EXPECT_EQ(standin->Records().size(), 2u);  // the second one called out to nobody
  EXPECT_EQ(second.log.find("install_handler.cc"), std::string::npos) << second.log;
}

// Whether process `pid` waits in a read of its standard input.
bool ReadsItsInput(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  std::getline(syscall, line);
  return line.starts_with(std::to_string(SYS_read) + " 0x0 ");  // read(0, ...)
}

// A request whose body never arrives holds no lock while the plug-in waits for it: the next
// request is served meanwhile, and the first ends as a receive failure once its input ends.
TEST_F(TaskLockE2ETest, ARequestWhoseBodyNeverArrivesHoldsNoLock) {
  Start();
  OpenGate();
  const std::string dir = sandbox.dir.Path("stalled");
  std::filesystem::create_directories(dir);
  const std::string config = dir + "/pavlet_agent_plugin_cfg.json";
  WriteFileText(config, Config(300));
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(input[0], STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        chdir(sandbox.TempLocation().c_str()) != 0) {
      _exit(126);
    }
    execl(PAVLET_PLUGIN_EXE, PAVLET_PLUGIN_EXE, config.c_str(), (dir + "/plugin.log").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(input[0]);
  const std::string head = std::string("POST ") + Sandbox::kMoveRoute +
                           " HTTP/1.1\r\nX-Request-Id: tx-stalled\r\n"
                           "Orvanta-Platform-Agent-Service-Url: " +
                           standin->URL("/agent") + "\r\nContent-Length: 100\r\n\r\n";
  ASSERT_EQ(write(input[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(write(input[1], "e30=", 4), 4);
  ASSERT_TRUE(WaitUntil([&] { return ReadsItsInput(pid); }, std::chrono::seconds(20)));

  PluginRun second = Install("second", 1);
  EXPECT_EQ(NormaliseTimestamp(second.out),
            NotificationResponse("tx-second", "install", "success", "Ostrel installed successfully",
                                 kRegID))
      << second.log;

  close(input[1]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(NormaliseTimestamp(FileText(dir + "/out")),
            NotificationResponse("PAVLET-PLUGIN", "install", "failure",
                                 "ErrorHandleRequest unable to receive request. Error unexpected "
                                 "EOF"));
  EXPECT_FALSE(LockHeld());
}

TEST_F(TaskLockE2ETest, AKilledHolderReleasesTheLockAtOnce) {
  Start();
  PluginRun first;
  std::thread running([&] { first = Install("first", 300); });
  ASSERT_TRUE(WaitUntil([&] { return RegistrationHeld(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(LockHeld());
  const pid_t holder = PluginChild();
  ASSERT_GT(holder, 0);
  kill(holder, SIGKILL);
  running.join();  // the process has been reaped
  EXPECT_EQ(first.status, -1);
  EXPECT_FALSE(LockHeld());
}

}  // namespace
}  // namespace pavlet
