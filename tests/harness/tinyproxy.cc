/*
 * Runs a proxy process on a loopback port and reports what it did by reading its log. The
 * constructor writes the configuration, starts the process and waits until the port accepts
 * connections, leaving a reason in error_ on failure. Requests() depends on the log file named in
 * that configuration. The destructor stops the process before dir_, which holds these files, is
 * destroyed.
 */
#include "harness/tinyproxy.h"

#include <chrono>
#include <sstream>
#include <string_view>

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
  // "-d" keeps tinyproxy in the foreground, so pid_ is the proxy itself and StopProgram can end
  // it.
  pid_ = SpawnProgram({kProgram, "-d", "-c", config_path}, dir_.Path("output.txt"));
  if (pid_ < 0) {
    error_ = std::string("cannot start ") + kProgram;
  } else if (!WaitForPort(port_, std::chrono::seconds(5))) {
    error_ = "tinyproxy did not listen on port " + std::to_string(port_) + ": " +
             dir_.Read("output.txt");
  }
}

Tinyproxy::~Tinyproxy() { StopProgram(pid_); }

std::string Tinyproxy::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> Tinyproxy::Requests() const {
  static constexpr std::string_view kRequest = "]: Request (file descriptor ";
  static constexpr std::string_view kOnward = "]: opensock: opening connection to ";
  std::vector<std::string> requests;
  std::vector<bool> forwarded;
  std::istringstream log(dir_.Read("tinyproxy.log"));
  for (std::string line; std::getline(log, line);) {
    if (auto at = line.find(kRequest); at != std::string::npos) {
      auto colon = line.find("): ", at);
      requests.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
      forwarded.push_back(false);
    } else if (line.find(kOnward) != std::string::npos && !forwarded.empty()) {
      // The onward line names no request, so it is credited to the latest one; this relies on
      // requests being made one after another.
      forwarded.back() = true;
    }
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    requests[i] += forwarded[i] ? " -> forwarded" : " -> refused";
  }
  return requests;
}

}  // namespace pavlet
