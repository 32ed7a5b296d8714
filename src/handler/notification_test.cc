/*
 * Fixes the exact form of the status response: its headers, its JSON text and its log line. The
 * tests build a notification with MakeNotification, pass it through CreateStatusResponse with a
 * constant time and compare what comes out. The first compares everything for one success; the
 * others vary the action and the texts and look only at the parts that should change.
 */
#include "handler/notification.h"

#include <gtest/gtest.h>

#include "fakes/capture_log.h"

namespace pavlet {
namespace {

// Prints as 2024-03-05T17:30:12.25Z: the 250000000 nanoseconds become ".25", without trailing
// zeros.
Time FixedClock() { return Time{1709659812, 250000000, 0}; }

TEST(NotificationTest, ResponseCarriesBrokerHeadersAndJSONBody) {
  CaptureLog capture;
  auto response = CreateStatusResponse(
      *capture.log, "tx-1",
      MakeNotification(kActionInstall, kStatusSuccess, "Ostrel already installed", "42"),
      FixedClock());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->transaction_id, "tx-1");
  // The whole header set is compared, so a header added to the response has to be added here too.
  const protocol::Headers want{
      {"Content-Type", {"text/json"}},
      {"Orvanta-Plugin-Broker-Path", {"/agentInstallNotification"}},
      {"Orvanta-Plugin-Path", {"/agentInstallNotification"}},
      {"X-Request-Id", {"tx-1"}},
      {"Orvanta-Plugin-Persist-Data", {"false"}},
      {"Orvanta-Plugin-Force-Send", {"true"}},
      {"Orvanta-Platform-Message", {"true"}},
  };
  EXPECT_EQ(response->headers, want);
  // The body is optional; without this stop, the next line would dereference an empty one.
  ASSERT_TRUE(response->body.has_value());
  // Compared as text, not as parsed JSON, so the member order, the indent of three spaces and the
  // final line break count as well.
  EXPECT_EQ(*response->body,
            "{\n"
            "   \"createdBy\": \"/agent/plugin/pavlet-plugin\",\n"
            "   \"name\": \"agentInstallNotification\",\n"
            "   \"type\": \"agentInstallNotification\",\n"
            "   \"ProductName\": \"OstrelLegacyAgent\",\n"
            "   \"action\": \"install\",\n"
            "   \"actionStatus\": \"success\",\n"
            "   \"statusDescription\": \"Ostrel already installed\",\n"
            "   \"LegacyRegID\": \"42\",\n"
            "   \"agentTimestampUTC\": \"2024-03-05T17:30:12.25Z\",\n"
            "   \"dcTimestampUTC\": \"0001-01-01T00:00:00Z\"\n"
            "}\n");
  // The log prefix names the source file of the log call, so moving that call to another file
  // breaks this check.
  EXPECT_TRUE(capture.Contains("tx-1 handler/notification.cc:")) << capture.Dump();
  EXPECT_TRUE(capture.Contains("Error response: To be sent :- &{map[Content-Type:[text/json]"))
      << capture.Dump();
}

TEST(NotificationTest, NameFollowsTheExactAction) {
  // The second row differs from the first only in the case of its first letter and already falls
  // back to the general name.
  struct Case {
    std::string action, want;
  } cases[] = {{"reGenerateRegID", "reGenerateRegID"},
               {"ReGenerateRegID", "agentInstallNotification"},
               {"", "agentInstallNotification"},
               {"moveAgent", "agentInstallNotification"}};
  CaptureLog capture;
  for (const auto& c : cases) {
    auto response = CreateStatusResponse(
        *capture.log, "t", MakeNotification(c.action, kStatusFailure, "d"), FixedClock());
    EXPECT_EQ(response->headers.GetKeyValue("Orvanta-Plugin-Broker-Path"), "/" + c.want)
        << c.action;
    EXPECT_NE(response->body->find("\"type\": \"" + c.want + "\""), std::string::npos) << c.action;
  }
}

TEST(NotificationTest, DescriptionIsHtmlEscapedAndEmptyIdLeftOut) {
  CaptureLog capture;
  auto response = CreateStatusResponse(*capture.log, "t",
                                       MakeNotification(kActionUninstall, kStatusFailure, "a<b>&c"),
                                       FixedClock());
  // In the raw string the backslashes are literal: the body must hold the six-character escapes
  // themselves. A JSON parser still reads the original text back.
  EXPECT_NE(response->body->find(R"("a\u003cb\u003e\u0026c")"), std::string::npos);
  // The ID was left at its empty default, so the key itself must be absent.
  EXPECT_EQ(response->body->find("LegacyRegID"), std::string::npos);
  EXPECT_EQ(response->body->find("MD5"), std::string::npos);
}

}  // namespace
}  // namespace pavlet
