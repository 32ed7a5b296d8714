/*
 * Receives an HTTP request from a byte stream and writes a response to a sink. ReceiveRequest
 * buffers the stream, has ParseRequest read the head and frame the body, pulls the whole body into
 * memory and only then asks the router for a route. Routes must be registered before that call,
 * since matching happens nowhere else.
 */
#include "protocol/http_server.h"

#include <unistd.h>

#include <utility>

#include "protocol/request_parser.h"
#include "protocol/response_writer.h"
#include "protocol/router.h"

namespace pavlet::protocol {

ServerHTTP::ServerHTTP(std::shared_ptr<BodyReader> requests, std::shared_ptr<ByteSink> responses)
    : req_stream_(std::move(requests)), res_stream_(std::move(responses)) {}

// Defined here because the header only declares Router, and unique_ptr needs the complete type to
// delete it.
ServerHTTP::~ServerHTTP() = default;

Result<std::shared_ptr<Request>> ServerHTTP::ReceiveRequest() {
  if (!req_stream_) return Error::New("no request stream");
  auto buffered = std::dynamic_pointer_cast<BufferedReader>(req_stream_);
  // The cast gives null for any other kind of stream; a BufferedReader with too small a buffer is
  // wrapped as well.
  if (!buffered || buffered->buffer_size() < BufferedReader::kDefaultSize) {
    buffered = std::make_shared<BufferedReader>(req_stream_);
    // Whatever the buffer holds beyond this request stays readable.
    req_stream_ = buffered;
  }
  auto parsed = ParseRequest(buffered);
  if (!parsed.ok()) return parsed.err();
  std::shared_ptr<Request> request = std::move(parsed.value().request);
  // The whole request is in hand before anything acts on it: a sender that announces more than
  // it sends ends here, not while the plug-in holds its task lock.
  auto body = request->body->ReadAll();
  if (!body.ok()) return body.err();
  request->body = std::make_shared<StringBody>(std::move(body.value()));
  if (router_) {
    // The decoded path is matched, not request->path, which still carries the query:
    // "/task/42/install?force=1" has to match "/task/{id}/install".
    if (auto match = router_->Match(parsed.value().decoded_path)) {
      request->route = std::move(match->route);
      request->path_params = std::move(match->params);
    }
  }
  return request;
}

void ServerHTTP::RegisterRoutes(const std::vector<std::string>& templates) {
  // Later calls add to the same router, so entry numbers run on. Without any call it stays null
  // and matching is skipped.
  if (!router_) router_ = std::make_unique<Router>();
  for (const auto& path_template : templates) router_->Add(path_template);
}

Error ServerHTTP::SendResponse(const Response& response) {
  if (!res_stream_) return Error::New("no response stream");
  return WriteResponse(response, *res_stream_);
}

std::shared_ptr<ServerHTTP> NewServer(std::shared_ptr<BodyReader> requests,
                                      std::shared_ptr<ByteSink> responses) {
  return std::make_shared<ServerHTTP>(std::move(requests), std::move(responses));
}

std::shared_ptr<Server> NewStdioServer() {
  return NewServer(std::make_shared<FdSource>(STDIN_FILENO),
                   std::make_shared<FdSink>(STDOUT_FILENO));
}

}  // namespace pavlet::protocol
