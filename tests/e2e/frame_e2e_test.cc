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

}  // namespace
}  // namespace pavlet
