/*
 * Runs a helper program as a child process and lets a test reach it through its port, its record
 * file and its exit status. The constructor starts the server and waits for the port it prints;
 * URL() builds addresses from that port, Records() reads the file the server writes, and the
 * destructor stops the process. The two free functions run the same program to its end and work
 * through temporary output files beside the key.
 */
#include "harness/stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/child_process.h"

namespace pavlet {
namespace {

// A file that cannot be opened gives an empty string, not an error, so Records() is simply empty
// while there is no record file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The first line `fd` gives within ten seconds, without its line feed; empty when none comes.
std::string FirstLine(int fd) {
  std::string line;
  pollfd wait{fd, POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  auto end = line.find('\n');
  // Text after the line feed is dropped, so "8123\nready" gives "8123"; input that ends before a
  // line feed gives an empty string.
  return end == std::string::npos ? std::string() : line.substr(0, end);
}

}  // namespace

StandIn::StandIn(const std::string& dir, const std::string& partner, const std::string& site,
                 const std::string& reg_id, const std::vector<std::string>& extra)
    : dir_(dir) {
  std::filesystem::create_directories(dir_);
  for (const auto& option : extra) tls_ = tls_ || option == "--tls-certificate";
  // Port 0 leaves the choice to the program, so its first output line has to be read before URL()
  // can give a usable address.
  std::vector<std::string> argv = {kProgram,        "serve", "--port",   "0",
                                   "--partner",     partner, "--site",   site,
                                   "--reg-id",      reg_id,  "--record", dir_ + "/record.jsonl",
                                   "--max-seconds", "900"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  int out = -1;
  pid_ = SpawnWithOutputPipe(argv, dir_ + "/standin.err", out);
  const std::string line = pid_ > 0 ? FirstLine(out) : std::string();
  if (out >= 0) close(out);
  try {
    // stoi throws on text without a leading number and on one too large for int; both end as port
    // 0 and so set error_.
    port_ = line.empty() ? 0 : std::stoi(line);
  } catch (const std::exception&) {
    port_ = 0;
  }
  if (port_ <= 0) {
    error_ = std::string(kProgram) + " did not report a port: " + ReadFile(dir_ + "/standin.err");
  }
}

StandIn::~StandIn() { StopProgram(pid_); }

std::string StandIn::URL(std::string_view path) const {
  return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::vector<Json> StandIn::Records() const {
  std::vector<Json> records;
  std::istringstream lines(ReadFile(dir_ + "/record.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    // A line that does not parse still adds an entry instead of throwing, so entries and lines
    // stay matched one to one.
    records.push_back(Json::parse(line, nullptr, /*allow_exceptions=*/false));
  }
  return records;
}

bool MakeRegistrationKey(const std::string& path) {
  const std::string output = path + ".out";
  bool made = RunProgram({StandIn::kProgram, "keygen", "--out", path}, output) == 0;
  std::filesystem::remove(output);
  return made;
}

std::string SealRegistrationToken(const std::string& key_file, const std::string& plain) {
  const std::string output = key_file + ".sealed";
  // Removing a leftover first keeps text from an earlier run out of the result.
  std::filesystem::remove(output);
  int status =
      RunProgram({StandIn::kProgram, "seal", "--key-file", key_file, "--plain", plain}, output);
  std::string hex = ReadFile(output);
  std::filesystem::remove(output);
  while (!hex.empty() && hex.back() == '\n') hex.pop_back();
  return status == 0 ? hex : std::string();
}

}  // namespace pavlet
