/*
 * Pins the exact bytes of both XML documents, the escaping rules and the two date forms. The
 * document tests compare whole strings, so a change of element order, indentation or line ends
 * fails them.
 */
#include "legacy/webpost_xml.h"

#include <gtest/gtest.h>

#include "fakes/ok.h"

namespace pavlet {
namespace {

TEST(WebPostXMLTest, RegisterDocumentIsExact) {
  // Aggregate initialisation follows the field order of the struct, so reordering the fields would
  // silently move values. The empty last value shows that an empty element keeps both tags.
  WebPostLinuxRegister r{"ep_1700000000",       "M1", "S1", "host", "Debian & <Linux>", "12",
                         "2024-03-05 17:30:12", ""};
  EXPECT_EQ(GetWebPostLinuxRegisterXMLBytes(r),
            "<wplinuxreg>\n"
            " <guid>ep_1700000000</guid>\n"
            " <memberid>M1</memberid>\n"
            " <siteid>S1</siteid>\n"
            " <sysname>host</sysname>\n"
            " <osname>Debian &amp; &lt;Linux&gt;</osname>\n"
            " <osver>12</osver>\n"
            " <sysdt>2024-03-05 17:30:12</sysdt>\n"
            " <regtype></regtype>\n"
            "</wplinuxreg>");
}

TEST(WebPostXMLTest, UninstallDocumentIsExact) {
  // The dates are ready-made text: the builder copies them and formats no time itself.
  WebPostAgentUninstallPID r{
      "123",     "UninstallAgent", "", "05/03/2024 17:30:12 PM", "05/03/2024 17:30:12 PM",
      "SUCCESS", "Marking"};
  EXPECT_EQ(GetWebPostAgentUninstallPIDXMLBytes(r),
            "<wpagentuninstallpid>\n"
            " <regid>123</regid>\n"
            " <pid>UninstallAgent</pid>\n"
            " <sysid></sysid>\n"
            " <lrdtime>05/03/2024 17:30:12 PM</lrdtime>\n"
            " <nrdtime>05/03/2024 17:30:12 PM</nrdtime>\n"
            " <lrstatus>SUCCESS</lrstatus>\n"
            " <desc>Marking</desc>\n"
            "</wpagentuninstallpid>");
}

TEST(WebPostXMLTest, EscapesCharacterData) {
  // The cases cover both ways to a replacement: \x01 decodes but is forbidden in XML, \xff cannot
  // start a sequence. The last case shows that valid non-ASCII text passes unchanged.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\"b'c", "a&#34;b&#39;c"},    {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"x\x01y", "x\xEF\xBF\xBDy"},    // not allowed in XML
      {"bad\xff", "bad\xEF\xBF\xBD"},  // not UTF-8
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXMLText(c.in), c.want) << c.in;
}

TEST(WebPostXMLTest, DateForms) {
  Time evening{1709659812, 0, 0};  // 2024-03-05 17:30:12 UTC
  EXPECT_EQ(FormatSystemDate(evening), "2024-03-05 17:30:12");
  EXPECT_EQ(FormatUninstallDateTime(evening), "05/03/2024 17:30:12 PM");
  // Eight hours and one minute before 17:30:12 is 09:29:12, which checks the AM side and the zero
  // in front of the hour.
  Time morning{1709659812 - 8 * 3600 - 60, 0, 0};
  EXPECT_EQ(FormatUninstallDateTime(morning), "05/03/2024 09:29:12 AM");
  // Noon is the boundary: 12 is not below 12, so the suffix must be PM.
  Time noon{1709640000, 0, 0};  // 12:00:00
  EXPECT_EQ(FormatUninstallDateTime(noon), "05/03/2024 12:00:00 PM");
}

}  // namespace
}  // namespace pavlet
