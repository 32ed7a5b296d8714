#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/route_fixture.h"

namespace pavlet {
namespace {

// The proxy header's rule is in proxy_header_test.cc.
TEST(UninstallHandlerTest, Outcomes) {
  RouteFixture f;
  f.Registered("5");
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  EXPECT_EQ(f.Uninstall(), "Ostrel Uninstalled successfully|uninstall|success||");
  ASSERT_EQ(f.dc->sent.size(), 1u);
  EXPECT_EQ(f.dc->sent[0].proxy_ip, "10.1.1.1");
  f.Put("install/OstrelUninstall.sh", "exit 2\n");
  f.env->Fail("run /bin/bash " + f.Script(), "exit status 2");
  // The first run wiped the header it read: the second request carries its own.
  f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", "eyJJUCI6IjEwLjEuMS4xIn0=");
  const std::string failure =
      "Failed to uninstall Ostrel with error : error occurred while uninstalling Ostrel, error: "
      "exit status 2";
  EXPECT_EQ(f.Uninstall(), failure + "|uninstall|failure||" + failure);
  EXPECT_TRUE(f.capture.Contains("Failed-To-UnInstallOstrel Failed to uninstall Ostrel"));
}

}  // namespace
}  // namespace pavlet
