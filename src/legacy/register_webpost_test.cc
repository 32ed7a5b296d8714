/*
 * Runs the registration against a ManagerFixture that holds the temporary INI copies, the
 * configured addresses and a scripted data centre. A test first writes the copies and sets what an
 * address answers or refuses, then calls GenerateRegIDWithWebPost. It then checks the outcome from
 * several sides: the returned ID or error text, the requests recorded in dc->sent, the log, and
 * the INI copies left on disk. The setup has to come before the call, because the registration
 * reads the copies and posts while it runs.
 */
#include "legacy/register_webpost.h"

#include <gtest/gtest.h>

#include "fakes/manager_fixture.h"

namespace pavlet {
namespace {

// An answer must have three fields with a non-empty last one, and that field must then pass as a
// numeric ID. "OK|x|0" has the right shape but 0 is refused, as is "123\n" for its line feed.
// "007" comes back with its zeros, so the ID is handled as text and not rebuilt from a number.
TEST(GenerateRegIDTest, DataCentreAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string want_id;
    // Empty for the cases that succeed; it also decides below what the INI copies must hold.
    std::string error;
  } cases[] = {
      {200, "OK|x|123", "123", ""},
      {200, "OK|x|007", "007", ""},
      {200, "OK|x|0", "", "invalid or non-numeric reg id"},
      {200, "OK|x|123\n", "", "invalid or non-numeric reg id"},
      {200, "OK|x|", "", "reg id is empty, content: OK|x|"},
      {200, "OK|x", "", "failed to get proper response of legacy webpost, content: OK|x"},
      {200, "a|b|c|d", "", "failed to get proper response of legacy webpost, content: a|b|c|d"},
      {200, "123", "", "failed to get proper response of legacy webpost, content: 123"},
      {500, "oops", "", "ERROR: Status: 500 , Response Body: oops, err <nil>"},
      // A long answer is quoted cut, with its length.
      {500, std::string(5000, 'e'), "",
       "ERROR: Status: 500 , Response Body: " + std::string(4096, 'e') +
           "... (5000 bytes), err <nil>"},
      {200, "a|b|" + std::string(4100, 'c') + "|d", "",
       "failed to get proper response of legacy webpost, content: a|b|" + std::string(4092, 'c') +
           "... (4106 bytes)"},
  };
  // The quoted part is cut at 4096 bytes: "a|b|" takes 4 of them, which leaves 4092 of the 4100
  // 'c's. The length given is that of the whole body, 4 + 4100 + 2 = 4106.
  for (const auto& c : cases) {
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini", LegacyIni(""));
    f.Put("temp/OstrelMobile.ini.backup", LegacyIni(""));
    f.dc->Answer("http://primary", c.status, c.body);
    auto id = GenerateRegIDWithWebPost(f.manager(), TaskFor("ep"));
    EXPECT_EQ(id.err().Text(), c.error) << c.body;
    if (id.ok()) {
      EXPECT_EQ(id.value(), c.want_id) << c.body;
    }
    // Even a 500 counts as an answer, so the secondary address is tried only when the primary
    // gives none.
    EXPECT_EQ(f.dc->sent.size(), 1u) << "no fallback on an answer: " << c.body;
    // A refused answer must leave both copies exactly as they were put.
    const std::string stored = c.error.empty() ? LegacyIni(c.want_id) : LegacyIni("");
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), stored) << c.body;
    EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), stored) << c.body;
  }
}

// The debug line quotes the answer as errors do: one answer must not flush the log.
TEST(GenerateRegIDTest, TheAnswerIsLoggedCut) {
  ManagerFixture f;
  f.Put("temp/OstrelMobile.ini", LegacyIni(""));
  // Three fields with a non-empty last one pass the shape check, so the call fails on the
  // non-numeric ID. The body is 4 + 5000 = 5004 bytes long.
  f.dc->Answer("http://primary", 200, "a|b|" + std::string(5000, 'c'));
  EXPECT_EQ(GenerateRegIDWithWebPost(f.manager(), TaskFor("ep")).err().Text(),
            "invalid or non-numeric reg id");
  EXPECT_TRUE(
      f.capture.Contains("Response content: a|b|" + std::string(4092, 'c') + "... (5004 bytes)\n"))
      << f.capture.Dump().substr(0, 1000);
}

TEST(GenerateRegIDTest, RequestFormAndFallbackToSecondary) {
  ManagerFixture f;
  // The type "KWEL" has to turn up twice in the request, as rty in the query and as regtype in the
  // body.
  f.Put("temp/OstrelMobile.ini.backup", LegacyIni("", "KWEL"));
  f.dc->Refuse("http://primary", "ErrClientOffline : connection refused");
  f.dc->Answer("http://secondary", 200, "a|b|77");
  auto proxy = std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "u", "p", "http"});
  auto id = GenerateRegIDWithWebPost(f.manager(), TaskFor("ep", proxy));
  ASSERT_TRUE(id.ok()) << id.err().Text();
  // The refused post to the primary is recorded too, so the one that got through is sent[1].
  ASSERT_EQ(f.dc->sent.size(), 2u);
  EXPECT_EQ(f.dc->sent[1].url, "http://secondary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=KWEL");
  EXPECT_EQ(f.dc->sent[1].method, "POST");
  // Compares pointers: the post must use the task's own proxy object, not an equal copy.
  EXPECT_EQ(f.dc->sent[1].proxy, proxy.get());
  // The whole body is compared, so the order of the elements, the one-space indent and the absence
  // of a final line feed are all fixed here.
  EXPECT_EQ(f.dc->sent[1].body,
            "<wplinuxreg>\n <guid>ep_1700000000</guid>\n <memberid>M1</memberid>\n"
            " <siteid>S1</siteid>\n <sysname>box</sysname>\n <osname>Debian GNU/Linux 12</osname>\n"
            " <osver>12</osver>\n <sysdt>2024-03-05 17:30:12</sysdt>\n <regtype>KWEL</regtype>\n"
            "</wplinuxreg>");
  EXPECT_TRUE(
      f.capture.Contains("ErrFailedToProcess failed to reach url - "
                         "http://primary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=KWEL: "
                         "ErrClientOffline : connection refused"));
  // Only the backup existed, and only it was updated.
  EXPECT_FALSE(f.Exists("temp/OstrelMobile.ini"));
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), LegacyIni("77", "KWEL"));
}

TEST(GenerateRegIDTest, FailuresBeforeAnyPost) {
  {
    ManagerFixture f;
    EXPECT_EQ(GenerateRegIDWithWebPost(f.manager(), TaskFor("ep")).err().Text(),
              "cannot retrieve partner details as legacy files not found");
  }
  {
    ManagerFixture f;
    f.Put("temp/OstrelMobile.ini", LegacyIni(""));
    // Both addresses are cleared because either one alone would be enough to post to.
    f.config->PrimaryWebPostURL.clear();
    f.config->SecondaryWebPostURL.clear();
    EXPECT_EQ(GenerateRegIDWithWebPost(f.manager(), TaskFor("ep")).err().Text(),
              "webpost urls not found");
    EXPECT_TRUE(f.dc->sent.empty());
  }
  {
    ManagerFixture f;
    // MemberId is there but SiteId is not, so the lookup of the partner details fails on the site
    // ID.
    f.Put("temp/OstrelMobile.ini", "[CONTROLLER_INFO]\nMemberId=M\n");
    auto id = GenerateRegIDWithWebPost(f.manager(), TaskFor("ep"));
    // rfind with position 0 tests for a prefix; the rest of the message, after "site id", is left
    // open.
    EXPECT_EQ(id.err().Text().rfind("failed to get partner details from " + f.Working() +
                                        " , error failed to get site id ",
                                    0),
              0u)
        << id.err().Text();
  }
}

// Unescaped, the "&" in the member ID would start a new query parameter. "a&b=c" must become
// "a%26b%3Dc", and the space in "s 1" a "+".
TEST(GenerateRegIDTest, QueryValuesAreEscaped) {
  ManagerFixture f;
  f.Put("temp/OstrelMobile.ini",
        "[CONTROLLER_INFO]\nMemberId=a&b=c\nSiteId=s 1\n[MACHINE_INFO]\nAgentType=RUVO\n");
  // The failing status does not matter here; the URL is recorded whatever the answer is.
  f.dc->Answer("http://primary", 500, "");
  EXPECT_TRUE(GenerateRegIDWithWebPost(f.manager(), TaskFor("ep")).err());
  ASSERT_FALSE(f.dc->sent.empty());
  EXPECT_EQ(f.dc->sent[0].url, "http://primary/tfr_wplinuxreg.asp?mmid=a%26b%3Dc&sid=s+1&rty=RUVO");
}

}  // namespace
}  // namespace pavlet
