// Requests that never reach a route handler, through the built program: the failure
// notification is the whole of standard output, byte for byte.
#include <gtest/gtest.h>

#include "harness/e2e_sandbox.h"

namespace pavlet {
namespace {

TEST(FrameE2ETest, UnmatchedPathGetsTheNoRouteNotification) {
  Sandbox sandbox;
  const std::string config = sandbox.Config("http://127.0.0.1:9/dc", "http://127.0.0.1:9/dc");
  // A trailing "/" is part of the path: the uninstall route plus "/" is no route either.
  for (const std::string path : {"/pavlet/unknown", "/pavlet/uninstallOstrel/"}) {
    SCOPED_TRACE(path);
    PluginRun run = sandbox.Run(
        config, HttpRequest(path, {"X-Request-Id: tx-frame",
                                   "Orvanta-Platform-Agent-Service-Url: http://127.0.0.1:9"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              NotificationResponse("tx-frame", "install", "failure",
                                   "ErrorHandleRequest Could not match to any route"));
    EXPECT_NE(run.log.find("Request-Error ErrorHandleRequest Could not match to any route"),
              std::string::npos)
        << run.log;
  }
}

TEST(FrameE2ETest, EmptyInputGetsTheReceiveFailureNotification) {
  Sandbox sandbox;
  PluginRun run = sandbox.Run(sandbox.Config("", ""), "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse("PAVLET-PLUGIN", "install", "failure",
                                 "ErrorHandleRequest unable to receive request. Error EOF"));
  EXPECT_NE(run.log.find("PAVLET-PLUGIN"), std::string::npos) << run.log;
}

// Framing that a sender and the plug-in could read differently is refused as a receive failure;
// what RFC 9112 lets a reader accept (one empty line before the request line, bare LF line ends
// throughout) is read.
TEST(FrameE2ETest, RequestsAreFramedStrictly) {
  Sandbox sandbox;
  const std::string config = sandbox.Config("http://127.0.0.1:9/dc", "http://127.0.0.1:9/dc");
  const std::string head =
      "POST /pavlet/unknown HTTP/1.1\r\nX-Request-Id: tx-frame\r\n"
      "Orvanta-Platform-Agent-Service-Url: http://127.0.0.1:9\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name, request, error;  // no error: read, and answered as a path without route
  } cases[] = {
      {"one empty line first", "\r\n" + head + "\r\n", ""},
      {"bare LF throughout",
       "POST /pavlet/unknown HTTP/1.1\nX-Request-Id: tx-frame\n"
       "Orvanta-Platform-Agent-Service-Url: http://127.0.0.1:9\nTransfer-Encoding: chunked\n\n"
       "2;a=b\nhi\n0\n\n",
       ""},
      {"mixed line ends", head + "X-A: b\n\r\n", "malformed HTTP request: mixed line ends"},
      {"folded header", head + "X-A: b\r\n\tc\r\n\r\n",
       "malformed HTTP request: obsolete line folding"},
      {"bare LF in a chunk extension", chunked + "2;a=\"x\ny\"\r\nhi\r\n0\r\n\r\n",
       "malformed chunked encoding: mixed line ends"},
      {"unbalanced quote in a chunk extension", chunked + "2;a=\"x\r\nhi\r\n0\r\n\r\n",
       "malformed chunked encoding: bad chunk extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRun run = sandbox.Run(config, c.request);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NormaliseTimestamp(run.out),
              c.error.empty()
                  ? NotificationResponse("tx-frame", "install", "failure",
                                         "ErrorHandleRequest Could not match to any route")
                  : NotificationResponse(
                        "PAVLET-PLUGIN", "install", "failure",
                        "ErrorHandleRequest unable to receive request. Error " + c.error))
        << run.log;
  }
}

}  // namespace
}  // namespace pavlet
