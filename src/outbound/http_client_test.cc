#include "outbound/http_client.h"

#include <gtest/gtest.h>

#include "fakes/fake_env.h"

namespace pavlet::webclient {
namespace {

TEST(TransportErrorTextTest, NamesTheOperationAndMarksWhatMeansOffline) {
  struct Case {
    std::string method;
    int failure;
    std::string detail, text;
  } cases[] = {
      {"POST", PAVLET_TRANSPORT_REFUSED, "Failed to connect to 127.0.0.1 port 1",
       "Post \"https://h/t/****\": Failed to connect to 127.0.0.1 port 1: connection refused"},
      {"GET", PAVLET_TRANSPORT_NO_SUCH_HOST, "Could not resolve host: h",
       "Get \"https://h/t/****\": Could not resolve host: h: no such host"},
      {"GET", PAVLET_TRANSPORT_TIMEOUT, "Connection timed out after 1000 milliseconds",
       "Get \"https://h/t/****\": Connection timed out after 1000 milliseconds: timeout"},
      {"GET", PAVLET_TRANSPORT_FAILED, "SSL certificate problem: self-signed certificate",
       "Get \"https://h/t/****\": SSL certificate problem: self-signed certificate"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransportErrorText(c.method, "https://h/t/****", c.failure, c.detail).Text(), c.text);
  }
}

TEST(HeaderTest, ResponseLines) {
  protocol::Headers headers = ParseHeaderLines(
      "content-type: text/plain\r\nSet-Cookie: a=1\r\nset-cookie:b=2 \r\nX-Long: one\r\n two\r\n"
      "\r\n");
  EXPECT_EQ(headers.GetKeyValue("Content-Type"), "text/plain");
  EXPECT_EQ(headers.GetKeyValues("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(headers.GetKeyValue("X-Long"), "one two");
}

TEST(RequestFormatTest, ShowsTheShownURLAndNoCredentials) {
  Request request{"POST",
                  "https://h/tokens/SECRET",
                  "https://h/tokens/****",
                  {{"Orvanta-Agent-OS", {"linux"}}, {"Proxy-Authorization", {"Basic dTpw"}}},
                  "body"};
  EXPECT_EQ(
      Sprintf("%v", request),
      "{POST https://h/tokens/**** map[Orvanta-Agent-OS:[linux] Proxy-Authorization:[*****]]}");
  EXPECT_EQ(Sprintf("%+v", request).rfind("{Method:POST URL:https://h/tokens/**** Header:map[", 0),
            0u);
}

TEST(HTTPClientTest, RefusesRequestsItCannotSendSafely) {
  FakeEnv no_variables;
  HTTPClient client(Transport{}, false, 0, SystemProxy::FromEnvironment(no_variables));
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

}  // namespace
}  // namespace pavlet::webclient
