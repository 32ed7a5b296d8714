#include "harness/tinyproxy.h"

#include <chrono>

#include "harness/child_process.h"

namespace pavlet {

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password) {
  port_ = FreeLoopbackPort();
  std::string config = "Port " + std::to_string(port_) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 16\n"
                       "LogLevel Info\n"
                       "LogFile \"" +
                       dir_.Path("tinyproxy.log") +
                       "\"\n"
                       "Allow 127.0.0.1\n";
  if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
  std::string config_path = dir_.Write("tinyproxy.conf", config);
  pid_ = SpawnProgram({kProgram, "-d", "-c", config_path}, dir_.Path("output.txt"));
  if (pid_ < 0) {
    error_ = std::string("cannot start ") + kProgram;
  } else if (!WaitForPort(port_, std::chrono::seconds(5))) {
    error_ = "tinyproxy did not listen on port " + std::to_string(port_) + ": " +
             dir_.Read("output.txt");
  }
}

Tinyproxy::~Tinyproxy() { StopProgram(pid_); }

}  // namespace pavlet
