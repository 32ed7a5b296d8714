#include "task/task.h"

#include <gtest/gtest.h>

namespace pavlet {
namespace {

TEST(EnvironmentOfTest, SelectsByMarkers) {
  struct Case {
    std::string url, environment;
  } cases[] = {
      {"https://Integration.example/x", "INT"},  {"https://svc.QA.example", "QA"},
      {"https://integration-qa.example", "INT"}, {"https://iraqagents.example", "QA"},
      {"https://prod.example", "PROD"},          {"", "PROD"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnvironmentOf(c.url), c.environment) << c.url;
}

TEST(TaskTest, CopiesChangeOnlyWhatTheyName) {
  Task task{"tx", "ep", nullptr, "QA", "https://svc.qa.example", Time{}};
  auto proxy = std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "", "", "http"});
  const Task other = task.WithIdentity("ep_1").WithProxy(proxy);
  EXPECT_EQ(other.identity, "ep_1");
  EXPECT_EQ(other.proxy_setting(), proxy.get());
  EXPECT_EQ(other.transaction_id + other.environment + other.service_url,
            "txQAhttps://svc.qa.example");
  EXPECT_EQ(task.identity, "ep");
  EXPECT_EQ(task.proxy_setting(), nullptr);
}

}  // namespace
}  // namespace pavlet
