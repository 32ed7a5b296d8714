#include <gtest/gtest.h>

#include "common/json.h"
#include "fakes/route_fixture.h"

namespace pavlet {
namespace {

TEST(UninstallHandlerTest, ProxyHeaderAndOutcomes) {
  struct Case {
    std::optional<std::string> header;
    std::string prefix;
  } cases[] = {
      {std::nullopt, "Failed to Unmarshal Proxy Details with err: "},
      {"", "Failed to Unmarshal Proxy Details with err: "},
      {"!!", "Failed to decrypt base64 proxy setting with err: "},
      {"bm90IGpzb24=", "Failed to Unmarshal Proxy Details with err: "},          // "not json"
      {"eyJQb3J0IjoiODAifQ==", "Failed to Unmarshal Proxy Details with err: "},  // Port text
  };
  for (const auto& c : cases) {
    RouteFixture f;
    if (c.header) f.request.headers.SetKeyValue("Orvanta-Platform-Proxy-Setting", *c.header);
    const std::string outcome = f.Uninstall();
    EXPECT_EQ(outcome.rfind(c.prefix, 0), 0u) << outcome;
    EXPECT_NE(outcome.find("|uninstall|failure||" + c.prefix), std::string::npos) << outcome;
    EXPECT_TRUE(f.env->calls.empty());
    EXPECT_TRUE(f.dc->sent.empty());
  }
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
