// The plug-in protocol over HTTP/1.1 text: one request read from a request stream, one response
// written to a response stream (standard input and output in the running plug-in).
#pragma once

#include <memory>
#include <vector>

#include "protocol/protocol.h"
#include "protocol/streams.h"

namespace pavlet::protocol {

class Router;

class ServerHTTP final : public Server {
 public:
  ServerHTTP(std::shared_ptr<BodyReader> requests, std::shared_ptr<ByteSink> responses);
  ~ServerHTTP() override;

  // Reads one request through a 4096-byte buffer (a BufferedReader of at least that size is
  // used as it is), body included (within kMaxRequestBytes), and matches it against the
  // registered routes. Errors are those of ParseRequest and of reading the body ("unexpected
  // EOF" for a stream that ends before the body does); no matching route is not an error:
  // `route` is then empty.
  Result<std::shared_ptr<Request>> ReceiveRequest() override;
  void RegisterRoutes(const std::vector<std::string>& templates) override;
  // Writes the response (see FormatResponse); returns the first error.
  Error SendResponse(const Response& response) override;

 private:
  std::shared_ptr<BodyReader> req_stream_;
  std::shared_ptr<ByteSink> res_stream_;
  std::unique_ptr<Router> router_;  // made by the first RegisterRoutes
};

// A server over the given streams.
std::shared_ptr<ServerHTTP> NewServer(std::shared_ptr<BodyReader> requests,
                                      std::shared_ptr<ByteSink> responses);

// The plug-in's server: requests from standard input, responses to standard output.
std::shared_ptr<Server> NewStdioServer();

}  // namespace pavlet::protocol
