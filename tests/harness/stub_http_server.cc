/*
 * Serves HTTP or HTTPS from a background thread while the test registers handlers and reads what
 * arrived. Both constructors prepare a server and end in Start(), which installs one callback for
 * GET, POST, PUT and DELETE, binds the port and starts the thread. That callback, Handle() and
 * Requests() share the handler map and request list in State under its mutex.
 */
#include "harness/stub_http_server.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/strings.h"

namespace pavlet {

// A header sent several times gives one value for each occurrence, in the order received; an
// absent one gives an empty list.
std::vector<std::string> StubRequest::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (EqualFoldAscii(key, name)) {
      values.push_back(value);
    }
  }
  return values;
}

struct StubHttpServer::State {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Guards handlers and requests, which the test and the server reach from different threads;
  // server and thread are not covered by it.
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<StubRequest> requests;
};

StubHttpServer::StubHttpServer() : state_(std::make_unique<State>()) {
  state_->server = std::make_unique<httplib::Server>();
  Start();
}

namespace {

// TLS 1.0 and 1.1 need the lowest security level: OpenSSL 3 refuses them at any other.
bool OnlyTls10And11(SSL_CTX* context) {
  SSL_CTX_set_security_level(context, 0);
  return SSL_CTX_set_min_proto_version(context, TLS1_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION) == 1 &&
         SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0") == 1;
}

}  // namespace

StubHttpServer::StubHttpServer(const TlsFiles& tls, TlsVersions versions)
    : state_(std::make_unique<State>()), tls_(true) {
  auto server =
      std::make_unique<httplib::SSLServer>(tls.certificate_path.c_str(), tls.key_path.c_str());
  if (!server->is_valid()) throw std::runtime_error("cannot load " + tls.certificate_path);
  // The version limits go on the context before Start(), so they already hold for the first
  // handshake.
  if (versions == TlsVersions::kOnly10And11 && !OnlyTls10And11(server->ssl_context())) {
    throw std::runtime_error("cannot limit the server to TLS 1.0 and 1.1");
  }
  state_->server = std::move(server);
  Start();
}

StubHttpServer::~StubHttpServer() {
  // listen_after_bind() keeps the thread busy until the server is stopped, so joining first would
  // wait forever.
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void StubHttpServer::Start() {
  // The callback keeps this pointer rather than the object's own; State stays at one address until
  // the destructor has joined the thread.
  State* state = state_.get();
  const auto serve = [state](const httplib::Request& in, httplib::Response& out) {
    StubRequest request;
    request.method = in.method;
    request.path = in.target;
    request.body = in.body;
    for (const auto& [key, value] : in.headers) {
      // The library adds the peer's address as pseudo headers.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT") {
        continue;
      }
      request.headers.emplace_back(key, value);
    }
    Handler handler;
    {
      // The handler is copied under the lock but called after its release, so it may itself call
      // Handle() or Requests() without a deadlock. The request is stored first, so Requests()
      // already includes it by then.
      std::lock_guard lock(state->mutex);
      state->requests.push_back(request);
      // The lookup ignores the query: "/a?x=1" is recorded in full but answered by the handler for
      // "/a".
      auto found = state->handlers.find(in.path);
      if (found != state->handlers.end()) handler = found->second;
    }
    StubReply reply = handler ? handler(request) : StubReply{404, "not found", {}};
    out.status = reply.status;
    for (const auto& [key, value] : reply.headers) out.set_header(key, value);
    out.set_content(reply.body, "text/plain");
  };
  state->server->Get(".*", serve).Post(".*", serve).Put(".*", serve).Delete(".*", serve);
  // Binding happens before the thread starts, so port_ is set by the time the constructor returns.
  port_ = state->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  state->thread = std::thread([state] { state->server->listen_after_bind(); });
  for (int i = 0; i < 5000 && !state->server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void StubHttpServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // A second handler for the same path replaces the first, also while the server is running.
  state_->handlers[path] = std::move(handler);
}

void StubHttpServer::Answer(const std::string& path, int status, std::string body) {
  Handle(path, [status, body](const StubRequest&) { return StubReply{status, body, {}}; });
}

std::string StubHttpServer::URL(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::vector<StubRequest> StubHttpServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace pavlet
