/*
 * Checks the client's texts, header parsing and refusals without a real server. Most cases call
 * the formatting and parsing functions directly or use requests that Do rejects before it loads
 * the transport. The last test runs a real exchange against a silent loopback socket, so it needs
 * the transport module to be loadable.
 */
#include "outbound/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "common/descriptor.h"
#include "fakes/fake_env.h"

namespace pavlet::webclient {
namespace {

// The last case carries no suffix: a refused certificate is a plain failure, unlike the three
// before it.
TEST(TransportErrorTextTest, NamesTheOperationAndMarksWhatMeansOffline) {
  struct Case {
    std::string method;
    int failure;
    std::string detail, text;
  } cases[] = {
      {"POST", PAVLET_TRANSPORT_REFUSED, "cannot connect",
       "Post \"https://h/t/****\": cannot connect: connection refused"},
      {"GET", PAVLET_TRANSPORT_NO_SUCH_HOST, "the host name did not resolve",
       "Get \"https://h/t/****\": the host name did not resolve: no such host"},
      {"GET", PAVLET_TRANSPORT_TIMEOUT, "timed out after 1.0 s",
       "Get \"https://h/t/****\": timed out after 1.0 s: timeout"},
      {"GET", PAVLET_TRANSPORT_FAILED, "the server's certificate was refused: it has expired",
       "Get \"https://h/t/****\": the server's certificate was refused: it has expired"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransportErrorText(c.method, "https://h/t/****", c.failure, c.detail).Text(), c.text);
  }
}

// Covers names in mixed case, a value with no space after the colon and one trailing, a folded
// line, and the closing blank line.
TEST(HeaderTest, ResponseLines) {
  protocol::Headers headers = ParseHeaderLines(
      "content-type: text/plain\r\nSet-Cookie: a=1\r\nset-cookie:b=2 \r\nX-Long: one\r\n two\r\n"
      "\r\n");
  EXPECT_EQ(headers.GetKeyValue("Content-Type"), "text/plain");
  EXPECT_EQ(headers.GetKeyValues("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(headers.GetKeyValue("X-Long"), "one two");
}

TEST(RequestFormatTest, ShowsTheShownURLAndNoCredentials) {
  // The real and the shown URL differ, so a leak of the real one would change the output.
  Request request{"POST",
                  "https://h/tokens/SECRET",
                  "https://h/tokens/****",
                  {{"Orvanta-Agent-OS", {"linux"}}, {"Proxy-Authorization", {"Basic dTpw"}}},
                  "body"};
  // The exact comparison also proves that the body is left out.
  EXPECT_EQ(
      Sprintf("%v", request),
      "{POST https://h/tokens/**** map[Orvanta-Agent-OS:[linux] Proxy-Authorization:[*****]]}");
  // rfind with position 0 tests only for a prefix, here the field names.
  EXPECT_EQ(Sprintf("%+v", request).rfind("{Method:POST URL:https://h/tokens/**** Header:map[", 0),
            0u);
}

TEST(HTTPClientTest, RefusesRequestsItCannotSendSafely) {
  FakeEnv no_variables;
  HTTPClient client(Transport{}, false, 0, SystemProxy::FromEnvironment(no_variables));
  // The third case holds a line break that would otherwise add a second header to the request.
  struct Case {
    Request request;
    std::string text;
  } cases[] = {
      {{"GET", "ftp://h/x", "", {}, ""}, "Get \"ftp://h/x\": unsupported protocol scheme \"ftp\""},
      {{"GET", "/x", "", {}, ""}, "Get \"/x\": unsupported protocol scheme \"\""},
      {{"POST", "http://h/x", "", {{"X-A", {"a\r\nInjected: 1"}}}, ""},
       "Post \"http://h/x\": invalid header field value for \"X-A\""},
      {{"POST", "http://h/x", "", {{"X A", {"a"}}}, ""},
       "Post \"http://h/x\": invalid header field name \"X A\""},
  };
  for (const auto& c : cases) {
    Result<std::shared_ptr<HttpResponse>> result = client.Do(c.request);
    EXPECT_EQ(result.err().Text(), c.text);
  }
}

// A peer that takes the connection and never says a word ends the exchange after the stall
// limit even when no other limit is set.
TEST(HTTPClientTest, APeerThatNeverAnswersFailsAfterTheStallLimit) {
  Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  // The port stays 0, so the kernel picks a free one at bind and parallel runs do not collide.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  ASSERT_EQ(bind(listener.get(), raw, sizeof address), 0);
  ASSERT_EQ(listen(listener.get(), 4), 0);  // the kernel completes the handshake; nobody reads
  // Overwrites `address` with the port actually chosen, which the URL below needs.
  ASSERT_EQ(getsockname(listener.get(), raw, &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/dc";

  // The default is checked here because the exchange itself runs with 1 second to keep the test
  // short.
  EXPECT_EQ(Transport{}.stall_seconds, 60);
  FakeEnv no_variables;
  Transport transport;
  transport.stall_seconds = 1;
  // A configured limit of 0 becomes the ten-minute ceiling, so the stall limit is what ends this
  // exchange early.
  HTTPClient client(transport, false, 0, SystemProxy::FromEnvironment(no_variables));
  const auto started = std::chrono::steady_clock::now();
  Result<std::shared_ptr<HttpResponse>> result = client.Do({"POST", url, "", {}, "<x/>"});

  ASSERT_FALSE(result.ok());
  // The elapsed time varies from run to run, so only the text on either side of it is compared.
  EXPECT_EQ(result.err().Text().rfind("Post \"" + url + "\": timed out after ", 0), 0u)
      << result.err().Text();
  EXPECT_TRUE(result.err().Text().ends_with(" s: timeout")) << result.err().Text();
  // Thirty seconds leaves room for a slow machine yet stays below the 60-second default, so
  // passing shows that the 1-second setting took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace pavlet::webclient
