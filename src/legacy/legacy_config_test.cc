/*
 * Checks which agent types Render has a template for, how it writes or refuses field values, and
 * which URLs UpdateUrls picks. Rendered text is judged by the lines that matter and refusals by
 * their exact message, so other template lines can change without failing these tests. The refusal
 * and URL tables build a new Config for each case, which keeps a value set for one case out of the
 * next.
 */
#include "legacy/legacy_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ok.h"

namespace pavlet::legacy {
namespace {

// A type without a template gives empty text and no error, so a caller can't tell it from the
// error alone. The trailing blank in "KWEL " is enough to miss the exact match.
TEST(LegacyConfigTest, OnlyTheExactAgentTypesHaveATemplate) {
  Config values;
  for (const char* type : {"kwel", "ruvo", "Kwel", "", "KWEL ", "OTHER"}) {
    auto text = values.Render(type);
    EXPECT_FALSE(text.err()) << type << ": " << text.err().Text();
    EXPECT_EQ(text.value(), "") << type;
  }
  for (const char* type : {"KWEL", "RUVO"}) {
    const std::string text = Ok(values.Render(type));
    // The line feeds on both sides prove that the type fills the rest of its line.
    EXPECT_NE(text.find(std::string("\nAgentType=") + type + "\n"), std::string::npos) << type;
  }
}

// MemberID holds the text of another slot and must come out as it is, not as the site's value.
// Marks with a meaning in INI files pass unescaped, and a port of -1 is written without a range
// check.
TEST(LegacyConfigTest, ValuesAreWrittenVerbatimButNeverAsTemplateText) {
  Config values;
  values.MemberID = "{{SiteID}}";
  values.SiteID = "site;#=[x]";
  values.ProxyPort = -1;
  auto text = values.Render("RUVO");
  ASSERT_FALSE(text.err()) << text.err().Text();
  EXPECT_NE(text.value().find("\nMemberId={{SiteID}}\nSiteId=site;#=[x]\n"), std::string::npos);
  EXPECT_NE(text.value().find("\nProxyPort=-1\n"), std::string::npos);
}

// A line break in any written value could add keys or sections to the legacy agent's file; any
// other control character (a NUL, an escape sequence) has no place in it either.
TEST(LegacyConfigTest, ControlCharactersInWrittenValuesAreRefused) {
  // Pointers to members let one loop put the bad value into each text field in turn. ProxyPassword
  // has another type and so gets its own check below.
  const struct {
    const char* field;
    std::string Config::* member;
  } cases[] = {
      {"MemberID", &Config::MemberID},
      {"SiteID", &Config::SiteID},
      {"SecondaryWebPostURL", &Config::SecondaryWebPostURL},
      {"UpdateURL", &Config::UpdateURL},
      {"ProxyIP", &Config::ProxyIP},
      {"ProxyUserName", &Config::ProxyUserName},
  };
  // The NUL value is built with its length, 3, because a plain literal would stop at the NUL and
  // leave just "x". A tab is refused like the other control characters.
  const struct {
    std::vector<std::string> values;
    const char* refusal;
  } kinds[] = {
      {{"x\n[MACHINE_INFO]", "x\rDCRegId=1"}, " holds a line break"},
      {{std::string("x\0y", 3), "\x1b[2J", "x\ty", "x\x7f"}, " holds a control character"},
  };
  for (const auto& kind : kinds) {
    for (const std::string& bad : kind.values) {
      for (const auto& c : cases) {
        // With only one bad field, the message has to name exactly that one.
        Config values;
        values.*c.member = bad;
        auto text = values.Render("KWEL");
        EXPECT_EQ(text.err().Text(), std::string("field ") + c.field + kind.refusal) << c.field;
      }
      // The proxy password is a self-wiping string, checked the same way.
      Config values;
      values.ProxyPassword = bad;
      EXPECT_EQ(values.Render("KWEL").err().Text(),
                std::string("field ProxyPassword") + kind.refusal);
    }
  }
  // Neither template has a slot for these two fields, so their line breaks are never looked at.
  Config held_only;
  held_only.PrimaryWebPostURL = "not\nwritten";
  held_only.Protocol = "not\nwritten";
  EXPECT_FALSE(held_only.Render("KWEL").err());
}

// Every environment has its own value for each kind of URL, so a swapped field shows up.
TEST(LegacyConfigTest, UrlsOfTheEnvironment) {
  PluginConfig config;
  config.PrimaryWebPostURLQA = "pq";
  config.SecondaryWebPostURLQA = "sq";
  config.UpdateURLQA = "uq";
  config.PrimaryWebPostURLINT = "pi";
  config.SecondaryWebPostURLINT = "si";
  config.UpdateURLINT = "ui";
  config.PrimaryWebPostURLPROD = "pp";
  config.SecondaryWebPostURLPROD = "sp";
  config.UpdateURLPROD = "up";
  const struct {
    const char* environment;
    const char* primary;
    const char* secondary;
    const char* update;
  } cases[] = {
      {"qa", "pq", "sq", "uq"},        {"Int", "pi", "si", "ui"},
      {"PROD", "pp", "sp", "up"},      {"DEV", "old-p", "old-s", "old-u"},
      {"", "old-p", "old-s", "old-u"},
  };
  for (const auto& c : cases) {
    config.Environment = c.environment;
    Config values;
    // Preset values tell "left unchanged" from "cleared": DEV and the empty name must keep all
    // three.
    values.PrimaryWebPostURL = "old-p";
    values.SecondaryWebPostURL = "old-s";
    values.UpdateURL = "old-u";
    values.UpdateUrls(config, config.Environment);
    EXPECT_EQ(values.PrimaryWebPostURL, c.primary) << c.environment;
    EXPECT_EQ(values.SecondaryWebPostURL, c.secondary) << c.environment;
    EXPECT_EQ(values.UpdateURL, c.update) << c.environment;
  }
}

}  // namespace
}  // namespace pavlet::legacy
