// The whole standard input of the plug-in: request head, route match and body, read the way
// dispatch reads them, then a response written back.
#include <memory>
#include <string>

#include "common/strings.h"
#include "fuzz/fuzz_support.h"
#include "protocol/http_server.h"
#include "protocol/request_parser.h"

namespace {

using namespace pavlet;
using namespace pavlet::protocol;

const char* const kTemplates[] = {"/pavlet/installOstrel", "/pavlet/uninstallOstrel",
                                  "/pavlet/regenerateregid", "/pavlet/forceregenerateregid",
                                  "/pavlet/moveAgent"};

// Keeps the order of kTemplates, because the target below uses the matched route's entry number as
// an index into that table.
std::vector<std::string> Routes() { return {std::begin(kTemplates), std::end(kTemplates)}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzz::AsText(data, size));
  auto sink = std::make_shared<StringSink>();
  auto server = NewServer(std::make_shared<StringBody>(input), sink);
  server->RegisterRoutes(Routes());
  auto received = server->ReceiveRequest();
  if (received.ok()) {
    const Request& request = *received.value();
    FUZZ_CHECK(request.body != nullptr);
    for (const auto& [key, values] : request.headers) {
      // Names must already be in canonical form, so lookups need only one spelling. Host must not
      // appear among the headers.
      FUZZ_CHECK(CanonicalHeaderName(key) == key);
      FUZZ_CHECK(key != "Host");
      FUZZ_CHECK(!values.empty());
    }
    // A plain path (no escapes, no absolute URI) matches exactly its own template.
    const std::string plain = request.path.substr(0, request.path.find('?'));
    // Escaped paths are left out because decoding can turn them into a template their text does
    // not equal: "/pavlet/move%41gent" decodes to "/pavlet/moveAgent".
    if (plain.starts_with('/') && plain.find('%') == std::string::npos) {
      bool is_template = false;
      for (const char* path : kTemplates) is_template = is_template || plain == path;
      FUZZ_CHECK(request.route.has_value() == is_template);
      if (request.route) FUZZ_CHECK(kTemplates[request.route->entry] == plain);
    }
    // A body that fails to read counts as empty here, so a read error is not a broken property;
    // the size limits bind only what was delivered.
    const std::string body = request.body->ReadAll().value_or("");
    FUZZ_CHECK(body.size() <= input.size());
    FUZZ_CHECK(body.size() <= kMaxRequestBytes);
  } else {
    FUZZ_CHECK(!received.err().Text().empty());
  }

  // Sent after a refused request too: the server must still be able to answer once ReceiveRequest
  // has failed.
  Response response;
  response.transaction_id = "fuzz";
  response.body = input.substr(0, 64);
  FUZZ_CHECK(!server->SendResponse(response));
  // No status is set on the response, so this also holds the default at 200.
  FUZZ_CHECK(sink->data().starts_with("HTTP/1.1 200 OK\r\n"));
  return 0;
}
