/*
 * Checks which environment a URL selects, and that a Task copied under another identity keeps the
 * rest and leaves its source unchanged.
 */
#include "task/task.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(EnvironmentOfTest, SelectsByMarkers) {
  // Markers count inside longer words too: "iraqagents" contains "qa" and gives QA.
  struct Case {
    std::string url, environment;
  } cases[] = {
      {"https://Integration.example/x", "INT"},  {"https://svc.QA.example", "QA"},
      {"https://integration-qa.example", "INT"}, {"https://iraqagents.example", "QA"},
      {"https://prod.example", "PROD"},          {"", "PROD"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnvironmentOf(c.url), c.environment) << c.url;
}

TEST(TaskTest, ACopyUnderAnotherIdentityChangesNothingElse) {
  auto proxy = std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "", "", "http"});
  Task task{"tx", "ep", proxy, "QA", "https://svc.qa.example", Time{}};
  const Task other = task.WithIdentity("ep_1");
  EXPECT_EQ(other.identity, "ep_1");
  // Equal pointers: the copy shares the ProxySetting instead of cloning it.
  EXPECT_EQ(other.proxy_setting(), proxy.get());
  EXPECT_EQ(other.transaction_id + other.environment + other.service_url,
            "txQAhttps://svc.qa.example");
  EXPECT_EQ(task.identity, "ep");
}

}  // namespace
}  // namespace pavlet
