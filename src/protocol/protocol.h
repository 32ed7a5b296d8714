// The messages of the plug-in protocol: one request in, one response out, each in the shape of
// an HTTP/1.1 message (the wire form is in http_server.h).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/format.h"
#include "common/secret.h"

namespace pavlet::protocol {

using HeaderKey = std::string;
using Parameters = std::map<std::string, std::vector<std::string>>;
using ResponseStatus = int;

// Header name to its values in order. Lookups are exact: request headers arrive in canonical
// form ("X-Request-Id"). A missing key behaves like a key with an empty list.
class Headers : public std::map<HeaderKey, std::vector<std::string>> {
 public:
  using std::map<HeaderKey, std::vector<std::string>>::map;

  // The first value, or "" when the key is missing or has no values; never adds the key.
  std::string GetKeyValue(std::string_view key) const;
  std::vector<std::string> GetKeyValues(std::string_view key) const;
  void SetKeyValue(const HeaderKey& key, std::string value);
  // A header that held a secret, read by now: its values are overwritten with zeros and removed.
  void Wipe(std::string_view key);
  // The first value of a header that holds a secret, then Wipe: no other copy is left.
  SecretString TakeSecret(std::string_view key);
};

// A readable byte stream; the request body is read from it lazily.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to `size` bytes; 0 at the end of the body.
  virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
  // Reads to the end.
  Result<std::string> ReadAll();
};

// A body held in memory.
class StringBody final : public BodyReader {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

struct Request;
struct Response;

// The route a request matched: its template, and its place among the templates registered (in
// the order given), which tells the caller which of its entries it is.
struct Route {
  std::string path;
  std::size_t entry = 0;
};

struct Request {
  std::string path;  // request target: path and query, as received
  protocol::Headers headers;
  std::shared_ptr<BodyReader> body;  // never null; empty when the request has none
  Parameters params;
  std::optional<Route> route;  // the matched route, if any
  std::map<std::string, std::string> path_params;
  std::string transaction_id;
};

struct Response {
  protocol::Headers headers;
  std::optional<std::string> body;
  ResponseStatus status = 200;
  std::string transaction_id;
};

class Server {
 public:
  virtual ~Server() = default;
  // Reads exactly one request; the error is the framing's.
  virtual Result<std::shared_ptr<Request>> ReceiveRequest() = 0;
  // Adds route templates after those already registered; a request's `route` names the first
  // that matches, by its place among all of them.
  virtual void RegisterRoutes(const std::vector<std::string>& templates) = 0;
  virtual Error SendResponse(const Response& response) = 0;
};

}  // namespace pavlet::protocol
