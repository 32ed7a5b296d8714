/*
 * Accepts loopback connections and handles one request on each, in a thread of its own. Listen
 * takes a port and starts the acceptor thread, which starts a thread running Serve for each
 * client. Serve reads and records the request before it sends any reply, so a client that has its
 * answer can already find the request in Requests(). The mutex guards the lists of requests and
 * threads, and the waiting loops watch the stop flag so that the destructor can join the threads.
 */
#include "harness/recording_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "common/strings.h"

namespace pavlet {
namespace {

// Waits for input are cut into steps of this length, so a set stop flag is noticed soon.
constexpr int kPollMs = 50;
constexpr auto kIdleLimit = std::chrono::seconds(10);

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop sends the rest. With MSG_NOSIGNAL a closed
    // peer gives an error here instead of a SIGPIPE that would end the test program.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads more bytes into `into`; false at the end of the stream, on an error, when `stop` is set
// or after the idle limit.
bool ReadMore(int fd, std::string& into, const std::atomic<bool>& stop) {
  // The limit starts afresh with each call, so a slow sender is kept as long as some bytes arrive
  // within ten seconds.
  auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
  while (!stop && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kPollMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    char buffer[16384];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

// Connects to a loopback "host:port"; -1 for anything else, so that tests never leave the
// machine.
int ConnectLoopback(std::string_view host_port) {
  auto colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return -1;
  std::string host(host_port.substr(0, colon));
  if (host != "127.0.0.1" && host != "localhost") return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port =
      htons(static_cast<uint16_t>(std::atoi(std::string(host_port.substr(colon + 1)).c_str())));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until one side closes.
void Relay(int a, int b, const std::atomic<bool>& stop) {
  auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
  while (!stop && std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int ready = poll(p, 2, kPollMs);
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error may come without POLLIN; recv then reports it and the relay ends
      // instead of looping.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[16384];
      ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      // Index 1 - i is the other side: what `a` sends goes to `b`, and the reverse.
      if (n <= 0 || !WriteAll(p[1 - i].fd, {buffer, static_cast<std::size_t>(n)})) return;
    }
  }
}

std::string Reply(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Stand-in\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Parses the head; false when it is not a request.
bool ParseHead(std::string_view head, ProxiedRequest& request) {
  // The caller leaves the line end of the last header in `head`, so a line end is found even when
  // there are no headers.
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto first = line.find(' ');
  auto second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  request.method = line.substr(0, first);
  // "GET /x HTTP/1.1" gives the target "/x": the text between the first two blanks.
  request.target = line.substr(first + 1, second - first - 1);
  head.remove_prefix(line_end + 2);
  while (!head.empty()) {
    auto end = head.find("\r\n");
    std::string_view header = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    auto colon = header.find(':');
    // A line without a colon is skipped and does not make the request invalid.
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(header.substr(0, colon), value);
  }
  return true;
}

}  // namespace

std::vector<std::string> ProxiedRequest::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (EqualFoldAscii(key, name)) values.push_back(value);
  }
  return values;
}

std::vector<std::string> ProxiedRequest::Names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

RecordingProxy::RecordingProxy() { Listen(); }

RecordingProxy::RecordingProxy(int status, std::string body)
    : answer_(true), status_(status), body_(std::move(body)) {
  Listen();
}

RecordingProxy::~RecordingProxy() {
  stopping_ = true;
  // The acceptor must end first: it uses the listener and adds to the connection threads, so only
  // afterwards can the one be closed and the other be taken as complete.
  if (acceptor_.joinable()) acceptor_.join();
  close(listener_);
  std::vector<std::thread> connections;
  {
    // The threads are taken out under the lock but joined without it, because Serve needs the same
    // lock to record its request; joining while holding it could wait forever.
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string RecordingProxy::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ProxiedRequest> RecordingProxy::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RecordingProxy::Listen() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, and getsockname tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener and the port are set.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void RecordingProxy::AcceptLoop() {
  while (!stopping_) {
    // Polling with a time limit comes before accept, which could otherwise block and keep the
    // destructor waiting.
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      Serve(client);
      close(client);
    });
  }
}

void RecordingProxy::Serve(int client) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(client, data, stopping_)) return;
  }
  // Adding 2 keeps the line end of the last header, which ParseHead relies on; the body starts 4
  // past the same place.
  std::string head = data.substr(0, head_end + 2);
  ProxiedRequest request;
  if (!ParseHead(head, request)) return;
  // Without a Content-Length the recorded body is empty; with several, the last one counts.
  std::size_t length = 0;
  for (const auto& value : request.Values("Content-Length")) length = std::stoul(value);
  std::string body = data.substr(head_end + 4);
  // The first bytes of the body may have come with the head. If the stream ends early, the request
  // is recorded with the part that arrived.
  while (body.size() < length && ReadMore(client, body, stopping_)) {
  }
  request.body = body.substr(0, length);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (answer_) {
    WriteAll(client, Reply(status_, body_));
  } else if (request.method == "CONNECT") {
    Tunnel(client, request);
  } else if (request.target.rfind("http://", 0) == 0) {
    Forward(client, request);
  } else {
    WriteAll(client, Reply(200, "recorded"));
  }
}

void RecordingProxy::Forward(int client, const ProxiedRequest& request) {
  std::string_view target = request.target;
  target.remove_prefix(7);
  auto slash = target.find('/');
  std::string_view authority = target.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
  int origin = ConnectLoopback(authority);
  if (origin < 0) {
    WriteAll(client, Reply(502, "no loopback origin"));
    return;
  }
  std::string out = request.method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    if (EqualFoldAscii(name, "Proxy-Authorization") || EqualFoldAscii(name, "Proxy-Connection") ||
        EqualFoldAscii(name, "Connection")) {
      continue;
    }
    out += name + ": " + value + "\r\n";
  }
  // Asks the origin to close after its answer, which is what ends the relay.
  out += "Connection: close\r\n\r\n" + request.body;
  if (WriteAll(origin, out)) Relay(origin, client, stopping_);
  close(origin);
}

void RecordingProxy::Tunnel(int client, const ProxiedRequest& request) {
  int target = ConnectLoopback(request.target);
  if (target < 0) {
    WriteAll(client, Reply(502, "no loopback target"));
    return;
  }
  // Sent only once the target is connected, since the client takes this reply as leave to send its
  // tunnelled bytes.
  if (WriteAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    Relay(client, target, stopping_);
  }
  close(target);
}

}  // namespace pavlet
