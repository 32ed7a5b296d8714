/*
 * Tests the way from header text to ProxySetting in steps: the Base64 decoder alone, then the
 * whole read of a request, then the printed form of the result. The request tests leave the rule
 * at its default, kOptional, so a blank header means no proxy and the failure texts begin in lower
 * case. Headers are written as Base64, with the JSON beside some of the rows.
 */
#include "task/proxy_settings.h"

#include <gtest/gtest.h>

#include "common/base64.h"

namespace pavlet {
namespace {

TEST(DecodeStdBase64Test, AcceptsOnlyPaddedStandardText) {
  // Line breaks inside the text are skipped but a space is not, so "QU JD" fails at byte 2. These
  // offsets count from 0: "QUJD-_==" fails at 4, where '-' stands, and "QQ" at 2, where its
  // padding should begin.
  struct Case {
    std::string text, decoded, error;
  } cases[] = {
      {"", "", ""},
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"QUJD", "ABC", ""},
      {"QUJD\r\nREVG", "ABCDEF", ""},
      {"+/+/", "\xfb\xff\xbf", ""},
      {"QR==", "A", ""},  // unused low bits set before padding are ignored
      {"QUJ=", "AB", ""},
      {"QQ", "", "illegal base64 data at input byte 2"},
      {"QUJ", "", "illegal base64 data at input byte 3"},
      {"Q===", "", "illegal base64 data at input byte 1"},
      {"QQ=A", "", "illegal base64 data at input byte 2"},
      {"QQ==QUJD", "", "illegal base64 data at input byte 2"},
      {"QU JD", "", "illegal base64 data at input byte 2"},
      {"QUJD-_==", "", "illegal base64 data at input byte 4"},
      {"!!", "", "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    Result<std::string> decoded = DecodeStdBase64(c.text);
    // Rows that decode expect an empty text here, which is what an unset error gives.
    EXPECT_EQ(decoded.err().Text(), c.error) << c.text;
    if (decoded.ok()) {
      EXPECT_EQ(decoded.value(), c.decoded) << c.text;
    }
  }
}

protocol::Request WithHeader(std::string value) {
  protocol::Request request;
  request.headers.SetKeyValue(kProxySettingHeader, std::move(value));
  return request;
}

TEST(ReadProxySettingsFromRequestTest, ReadsTheHeader) {
  // {"IP":"10.0.0.5","Port":3128,"UserName":"bob","Password":"pw","Protocol":"http"}
  const std::string full =
      "eyJJUCI6IjEwLjAuMC41IiwiUG9ydCI6MzEyOCwiVXNlck5hbWUiOiJib2IiLCJQYXNzd29yZCI6InB3IiwiUHJvdG9j"
      "b2wiOiJodHRwIn0=";
  // Members left out of the JSON keep an empty text or 0, and the lower-case "ip" and "port" fill
  // the same fields as "IP" and "Port".
  struct Case {
    std::string header;
    ProxySetting expected;
  } cases[] = {
      {full, {"10.0.0.5", 3128, "bob", "pw", "http"}},
      {" \t" + full + "\r\n", {"10.0.0.5", 3128, "bob", "pw", "http"}},
      {"eyJpcCI6IjEuMi4zLjQiLCJwb3J0Ijo4MH0=", {"1.2.3.4", 80, "", "", ""}},  // {"ip":..,"port":80}
      {"eyJJUCI6IjEuMi4zLjQiLCJPdGhlciI6dHJ1ZX0=", {"1.2.3.4", 0, "", "", ""}},  // unknown key
      {"bnVsbA==", {}},                                                          // null
      {"", {}},
      {"  \n", {}},
  };
  for (const auto& c : cases) {
    auto read = ReadProxySettingsFromRequest(WithHeader(c.header));
    ASSERT_FALSE(read.err()) << c.header << ": " << read.err().Text();
    // A blank header must give an empty setting, not the null pointer of kNotRead; the lines below
    // dereference it.
    ASSERT_NE(read.value(), nullptr);
    EXPECT_EQ(Sprintf("%+v", *read.value()), Sprintf("%+v", c.expected)) << c.header;
    // The formatted texts show ***** for the password, so a wrong one would pass the comparison
    // above and needs its own.
    EXPECT_EQ(read.value()->Password, c.expected.Password) << c.header;
  }
  // A request without the header must end like one whose header is blank.
  auto missing = ReadProxySettingsFromRequest(protocol::Request{});
  ASSERT_FALSE(missing.err());
  EXPECT_TRUE(missing.value()->IP.empty());
}

TEST(ReadProxySettingsFromRequestTest, RejectsBadHeaders) {
  const std::string base64 = "failed to decrypt base64 proxy setting with err: ";
  const std::string json = "failed to Unmarshal Proxy Details with err: ";
  struct Case {
    std::string header, error;
  } cases[] = {
      {"!!", base64 + "illegal base64 data at input byte 0"},
      {"eyJJUCI6IjEuMi4zLjQifQ", base64 + "illegal base64 data at input byte 22"},  // no padding
      {"bm90IGpzb24=", json + "invalid JSON at byte 2"},                            // "not json"
      {"eyJQb3J0IjoiODAifQ==",
       json + "json: cannot unmarshal string into field ProxySetting.Port of type int64"},
      {"eyJQb3J0Ijo4MC41fQ==",
       json + "json: cannot unmarshal number into field ProxySetting.Port of type int64"},
      {"WzEsMl0=", json + "json: cannot unmarshal array into value of type ProxySetting"},
      {"eyJJUCI6IjEuMi4zLjQifSB4", json + "text after the JSON value at byte 18"},
      {"eyJQYXNzd29yZCI6InMzY3JldA==", json + "unexpected end of JSON input"},
      {"eyJQYXNzd29yZCI6InMzY3JldCJ9eA==", json + "text after the JSON value at byte 22"},
  };
  for (const auto& c : cases) {
    auto read = ReadProxySettingsFromRequest(WithHeader(c.header));
    EXPECT_EQ(read.err().Text(), c.error) << c.header;
    // Two rows carry this password in broken JSON, one cut off and one with a stray x behind it;
    // neither message may quote it.
    EXPECT_EQ(read.err().Text().find("s3cret"), std::string::npos) << read.err().Text();
  }
}

TEST(ProxySettingFormatTest, NeverShowsThePassword) {
  ProxySetting proxy{"10.0.0.5", 3128, "bob", "s3cret", "http"};
  // The mask has to hold both with field names (%+v) and without them (%v).
  EXPECT_EQ(Sprintf("%+v", proxy),
            "{IP:10.0.0.5 Port:3128 UserName:bob Password:***** Protocol:http}");
  EXPECT_EQ(Sprintf("%v", proxy), "{10.0.0.5 3128 bob ***** http}");
}

}  // namespace
}  // namespace pavlet
