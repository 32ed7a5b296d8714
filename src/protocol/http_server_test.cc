/*
 * Runs the server from request text to response text over in-memory streams. A Fixture feeds the
 * text through a PieceSource and collects the answer in a StringSink; the tests cover a matched
 * route, paths that match nothing, a server without routes and empty input. Each request gets a
 * fresh Fixture, because receiving consumes the stream.
 */
#include "protocol/http_server.h"

#include <gtest/gtest.h>

#include "fakes/ok.h"
#include "fakes/piece_source.h"

namespace pavlet::protocol {
namespace {

struct Fixture {
  explicit Fixture(std::string wire)
      : sink(std::make_shared<StringSink>()),
        server(NewServer(std::make_shared<PieceSource>(std::move(wire), 3), sink)) {}

  // Must stay declared before server: members are initialised in declaration order, and the
  // initialiser of server reads sink.
  std::shared_ptr<StringSink> sink;
  std::shared_ptr<ServerHTTP> server;
};

TEST(HttpServerTest, ReceivesRoutesAndAnswers) {
  Fixture f(
      "POST /task/42/install?force=1 HTTP/1.1\r\nHost: agent\r\nx-request-id: t-9\r\n"
      "Content-Length: 2\r\n\r\nhi");
  f.server->RegisterRoutes({"/ostrel/install"});
  // The earlier call took entry 0, so these get 1, 2 and 3. The unclosed "/{x" still uses up a
  // number, and of the two equal templates the first wins, hence entry 2 below.
  f.server->RegisterRoutes({"/{x", "/task/{id}/install", "/task/{id}/install"});

  auto received = f.server->ReceiveRequest();
  ASSERT_TRUE(received.ok()) << received.err().Text();
  Request& request = *received.value();
  EXPECT_EQ(request.path, "/task/42/install?force=1");
  ASSERT_TRUE(request.route.has_value());
  EXPECT_EQ(request.route->entry, 2u);
  EXPECT_EQ(request.route->path, "/task/{id}/install");
  EXPECT_EQ(request.path_params, (std::map<std::string, std::string>{{"id", "42"}}));
  EXPECT_EQ(request.headers.GetKeyValue("X-Request-Id"), "t-9");
  EXPECT_EQ(Ok(request.body->ReadAll()), "hi");

  Response response;
  response.status = 204;
  response.transaction_id = "t-9";
  // An Error tests true when it holds a failure, so false means the response was written.
  EXPECT_FALSE(f.server->SendResponse(response));
  EXPECT_EQ(f.sink->data(),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: t-9\r\n\r\n");
}

TEST(HttpServerTest, UnmatchedPathIsNotAnError) {
  // One path has an extra trailing slash, the other differs only in case; neither may match.
  for (const char* wire :
       {"GET /ostrel/install/ HTTP/1.1\r\n\r\n", "GET /ostrel/Install HTTP/1.1\r\n\r\n"}) {
    Fixture f(wire);
    f.server->RegisterRoutes({"/ostrel/install"});
    auto received = f.server->ReceiveRequest();
    ASSERT_TRUE(received.ok()) << wire << received.err().Text();
    EXPECT_FALSE(received.value()->route) << wire;
    EXPECT_TRUE(received.value()->path_params.empty()) << wire;
  }
  Fixture no_routes("GET /ostrel/install HTTP/1.1\r\n\r\n");
  auto received = no_routes.server->ReceiveRequest();
  ASSERT_TRUE(received.ok()) << received.err().Text();
  EXPECT_FALSE(received.value()->route);
}

TEST(HttpServerTest, EmptyInputIsAnError) {
  Fixture f("");
  auto received = f.server->ReceiveRequest();
  EXPECT_EQ(received.err().Text(), "EOF");
}

}  // namespace
}  // namespace pavlet::protocol
