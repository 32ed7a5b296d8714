/*
 * Compares the full text made by FormatResponse with the expected bytes, so the order of lines,
 * the spacing and the line ends are all checked. Make builds a response from its parts and Written
 * formats one that is expected to succeed. Refused responses call FormatResponse directly to see
 * the error, and the last test goes through WriteResponse with one sink that fails and one that
 * collects.
 */
#include "protocol/response_writer.h"

#include <gtest/gtest.h>

namespace pavlet::protocol {
namespace {

// EXPECT_FALSE does not end the test, but it records the error text, which explains a failure
// better than the comparison that follows.
std::string Written(const Response& response) {
  auto text = FormatResponse(response);
  EXPECT_FALSE(text.err()) << text.err().Text();
  return text.value();
}

// The transaction ID has a default because it shows up in every formatted response; tests that do
// not care about it find "t-1" in the X-Request-Id line.
Response Make(int status, Headers headers, std::optional<std::string> body,
              std::string transaction = "t-1") {
  Response response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  response.transaction_id = std::move(transaction);
  return response;
}

TEST(ResponseWriterTest, EmptyNoContent) {
  EXPECT_EQ(Written(Make(204, {{"X-Request-Id", {"t-1"}}}, std::nullopt)),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: t-1\r\n\r\n");
}

// The headers are given out of order and come back sorted by name, and the stored "stale" ID gives
// way to "t-1". As no length is stored, the response has to announce that the connection closes.
TEST(ResponseWriterTest, StatusNotificationShape) {
  Headers headers = {
      {"X-Request-Id", {"stale"}},
      {"Orvanta-Plugin-Path", {"/setupinstall"}},
      {"Orvanta-Platform-Message", {"true"}},
      {"Content-Type", {"text/json"}},
      {"Orvanta-Plugin-Force-Send", {"true"}},
      {"Orvanta-Plugin-Broker-Path", {"/setupinstall"}},
      {"Orvanta-Plugin-Persist-Data", {"false"}},
  };
  EXPECT_EQ(Written(Make(200, headers, "{\"status\": \"success\"}")),
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Orvanta-Platform-Message: true\r\n"
            "Orvanta-Plugin-Broker-Path: /setupinstall\r\n"
            "Orvanta-Plugin-Force-Send: true\r\n"
            "Orvanta-Plugin-Path: /setupinstall\r\n"
            "Orvanta-Plugin-Persist-Data: false\r\n"
            "X-Request-Id: t-1\r\n"
            "\r\n"
            "{\"status\": \"success\"}");
}

// Every response of the plug-in names its own type; none is guessed for it.
TEST(ResponseWriterTest, ContentTypeOnlyAsStored) {
  struct Case {
    Headers headers;
    std::string type_line;  // empty: no Content-Type line
  } cases[] = {
      {Headers{}, ""},
      {{{"Content-Type", {"text/json"}}}, "Content-Type: text/json\r\n"},
  };
  for (const auto& c : cases) {
    // The body looks like HTML on purpose: a writer that guessed types from content would add a
    // line in the first case.
    std::string text = Written(Make(200, c.headers, "<html>"));
    std::size_t at = text.find("Content-Type: ");
    // Cuts out the line with its CRLF: find gives the '\n', and the added one takes it in.
    std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) + 1 - at);
    EXPECT_EQ(line, c.type_line) << text;
  }
}

// The break inside X-Broken turns into two spaces, so the text after it stays on the same line.
// The name that contains a break is no token, and its header is dropped whole. X-None has no
// values and gives no line. "a-lower" comes last because lower-case letters sort after capitals,
// and 599 has no phrase, which leaves the space after the number.
TEST(ResponseWriterTest, HeaderLines) {
  Headers headers = {
      {"X-Multi", {"one", "two"}},
      {"X-Broken", {"  first\r\nX-Injected: yes\n "}},
      {"Bad Name\r\nX-Injected", {"yes"}},
      {"X-None", {}},
      {"Trailer", {"X-Later"}},
      {"a-lower", {"kept as stored"}},
  };
  EXPECT_EQ(Written(Make(599, headers, std::nullopt, "")),
            "HTTP/1.1 599 \r\n"
            "Connection: close\r\n"
            "X-Broken: first  X-Injected: yes\r\n"
            "X-Multi: one\r\n"
            "X-Multi: two\r\n"
            "X-Request-Id: \r\n"
            "a-lower: kept as stored\r\n"
            "\r\n");
}

TEST(ResponseWriterTest, ConnectionAndContentLength) {
  // "Close" is found as an item of the list despite its capital, so no second Connection line is
  // added.
  EXPECT_EQ(Written(Make(202, {{"Connection", {"Keep-Alive, Close"}}}, "x")),
            "HTTP/1.1 202 Accepted\r\nConnection: Keep-Alive, Close\r\nX-Request-Id: t-1\r\n\r\nx");
  // A stored "keep-alive" does not end the body, so the writer's own line is added in front and
  // the stored one is still written.
  EXPECT_EQ(Written(Make(202, {{"Connection", {"keep-alive"}}}, "x")),
            "HTTP/1.1 202 Accepted\r\nConnection: close\r\nConnection: keep-alive\r\n"
            "X-Request-Id: t-1\r\n\r\nx");
  // The length matches the five bytes of "hello" and is enough to frame them, so no Connection
  // line appears.
  EXPECT_EQ(
      Written(Make(200, {{"Content-Length", {"5"}}, {"Content-Type", {"text/json"}}}, "hello")),
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/json\r\n"
      "X-Request-Id: t-1\r\n\r\nhello");
  // A length that is not a number frames nothing.
  EXPECT_EQ(Written(Make(204, {{"Content-Length", {"five"}}}, std::nullopt)),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Request-Id: t-1\r\n\r\n");
}

// 42 and 1000 lie on either side of the accepted 100 to 999. In the last case the announced length
// is 3 while the body has five bytes.
TEST(ResponseWriterTest, RefusesWhatCannotBeFramed) {
  EXPECT_EQ(FormatResponse(Make(42, {}, std::nullopt)).err().Text(), "invalid response status 42");
  EXPECT_EQ(FormatResponse(Make(1000, {}, std::nullopt)).err().Text(),
            "invalid response status 1000");
  EXPECT_EQ(FormatResponse(Make(200, {{"Content-Length", {"3"}}}, "hello")).err().Text(),
            "response Content-Length 3 does not match body length 5");
}

// Fails on every write, whatever it is given.
class FailingSink final : public ByteSink {
 public:
  Error Write(std::string_view) override { return Error::New("write response: broken pipe"); }
};

TEST(ResponseWriterTest, WriteErrorsComeBack) {
  FailingSink failing;
  // 204 without a body formats without error, so the text that comes back can only be the sink's.
  EXPECT_EQ(WriteResponse(Make(204, {}, std::nullopt), failing).Text(),
            "write response: broken pipe");
  StringSink sink;
  // The bad status is found while formatting, before the sink is called, so not even a status line
  // may have reached it.
  EXPECT_EQ(WriteResponse(Make(42, {}, std::nullopt), sink).Text(), "invalid response status 42");
  EXPECT_EQ(sink.data(), "");
}

}  // namespace
}  // namespace pavlet::protocol
