/*
 * Checks the request TokenClient sends and how it turns an answer into partner details or an error
 * text, without a network. The fixture and the client share one FakeCommunication: a test scripts
 * an answer or a refusal, calls Get, then looks at the recorded requests or at the result. Error
 * texts are compared closely because they must show the mask in place of the token.
 */
#include "outbound/token_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_communication.h"

namespace pavlet {
namespace {

// Starts each test with a complete task and a 200 answer holding an empty object, so a test
// changes only what it is about.
class TokenClientTest : public ::testing::Test {
 protected:
  TokenClientTest() {
    task_.transaction_id = "tx-1";
    task_.proxy = proxy_;
    task_.environment = "PROD";
    task_.service_url = "https://prod.example";
    communication_->Answer("", 200, "{}");
  }

  // Builds a new client for each call; what carries over between calls in a test is the task and
  // the shared communication.
  Result<PartnerDetails> Get(const std::string& token = "tok-123") {
    return TokenClient(communication_).GetPartnerDetails(task_, token);
  }

  Task task_;
  // Kept as a member so that a test can compare the pointer that was sent with the one given to
  // the task.
  std::shared_ptr<const ProxySetting> proxy_ =
      std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "", "", "http"});
  std::shared_ptr<FakeCommunication> communication_ = std::make_shared<FakeCommunication>();
};

TEST_F(TokenClientTest, SendsOneGetToTheTasksService) {
  // The second base has a path of its own, which must stay in front of "/tokens/".
  for (std::string base : {"https://prod.example", "https://svc.qa.example/api"}) {
    task_.service_url = base;
    // Requests add up across the rounds, so the count of one below holds only after clearing.
    communication_->sent.clear();
    auto details = Get();
    ASSERT_FALSE(details.err()) << base << ": " << details.err().Text();
    ASSERT_EQ(communication_->sent.size(), 1u) << base;
    const FakeCommunication::Sent& sent = communication_->sent[0];
    EXPECT_EQ(sent.method, "GET") << base;
    EXPECT_EQ(sent.url, base + "/tokens/tok-123") << base;
    EXPECT_EQ(sent.shown_url, base + "/tokens/****") << base;
    EXPECT_EQ(sent.transaction_id, "tx-1");
    EXPECT_EQ(sent.body, "");
    EXPECT_FALSE(sent.had_headers);
    // Compares pointers, not contents: the task's own proxy setting has to reach the request.
    EXPECT_EQ(sent.proxy, proxy_.get());
  }
}

// The token is one path segment whatever it holds, so it cannot reach another path or a query.
TEST_F(TokenClientTest, TokenIsAnEscapedPathSegment) {
  // A "%" in the token is itself escaped, so "a b%2F" becomes "a%20b%252F" and the service decodes
  // it back to the same token. The two bytes of a UTF-8 character are escaped one by one.
  struct Case {
    std::string token, segment;
  } cases[] = {
      {"a-b.c_d~E9", "a-b.c_d~E9"}, {"../admin", "..%2Fadmin"}, {"t?x=1#f", "t%3Fx%3D1%23f"},
      {"a b%2F", "a%20b%252F"},     {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    communication_->sent.clear();
    EXPECT_TRUE(Get(c.token).ok()) << c.token;
    ASSERT_EQ(communication_->sent.size(), 1u) << c.token;
    EXPECT_EQ(communication_->sent[0].url, "https://prod.example/tokens/" + c.segment) << c.token;
    EXPECT_EQ(communication_->sent[0].shown_url, "https://prod.example/tokens/****") << c.token;
  }
}

TEST_F(TokenClientTest, DecodesKeysWithoutRegardToCase) {
  // The unknown key "Other" holds a number, which must not fail the decoding: the text check
  // applies to the four known keys.
  communication_->Answer(
      "", 200,
      R"({"partnerid":"p-1","ClientID":"c-2","SITEID":"s-3","endpointID":"e-4","Other":7})");
  auto details = Get();
  ASSERT_FALSE(details.err()) << details.err().Text();
  EXPECT_EQ(details.value().PartnerID, "p-1");
  EXPECT_EQ(details.value().ClientID, "c-2");
  EXPECT_EQ(details.value().SiteID, "s-3");
  EXPECT_EQ(details.value().EndpointID, "e-4");
}

// A missing key is not an error and leaves its field empty, first with one key present and then
// with none.
TEST_F(TokenClientTest, EmptyObjectLeavesFieldsEmpty) {
  communication_->Answer("", 200, R"({"SiteID":"s-3"})");
  auto details = Get();
  ASSERT_FALSE(details.err()) << details.err().Text();
  EXPECT_EQ(details.value().SiteID, "s-3");
  EXPECT_EQ(details.value().PartnerID, "");

  communication_->Answer("", 200, "{}");
  details = Get();
  ASSERT_FALSE(details.err()) << details.err().Text();
  EXPECT_EQ(details.value().PartnerID + details.value().ClientID + details.value().SiteID +
                details.value().EndpointID,
            "");
}

TEST_F(TokenClientTest, Failures) {
  // The 404 case carries a well-formed body to show that the status is checked before any
  // decoding. The null case guards the explicit object check, without which null would pass as
  // four empty fields.
  struct Case {
    std::string name;
    int status;
    std::string body, error;
  } cases[] = {
      {"not found", 404, R"({"PartnerID":"p-1"})",
       "failed to get partner details: got HTTP response status 404"},
      {"server error", 500, "", "failed to get partner details: got HTTP response status 500"},
      {"array", 200, "[1]",
       "failed to unmarshal partner details: json: cannot unmarshal array into value of type "
       "PartnerDetails"},
      {"null", 200, "null",
       "failed to unmarshal partner details: json: cannot unmarshal null into value of type "
       "PartnerDetails"},
      {"number for a key", 200, R"({"siteid":12})",
       "failed to unmarshal partner details: json: cannot unmarshal number into field "
       "PartnerDetails.SiteID of type string"},
      {"object for a key", 200, R"({"EndpointID":{}})",
       "failed to unmarshal partner details: json: cannot unmarshal object into field "
       "PartnerDetails.EndpointID of type string"},
  };
  for (const auto& c : cases) {
    communication_->Answer("", c.status, c.body);
    auto details = Get();
    EXPECT_EQ(details.err().Text(), c.error) << c.name;
  }
  // Only the start of the text is compared here, since the rest is the JSON parser's own wording.
  for (std::string body : {"", "not json", "{\"PartnerID\":"}) {
    communication_->Answer("", 200, body);
    auto details = Get();
    EXPECT_EQ(details.err().Text().rfind("failed to unmarshal partner details: ", 0), 0u)
        << body << ": " << details.err().Text();
  }
}

TEST_F(TokenClientTest, TransportFailureKeepsTheTokenMasked) {
  // The slash makes the two forms of the token differ, "tok/123" and "tok%2F123", so masking one
  // would not hide the other.
  communication_->Refuse("", "Get \"https://prod.example/tokens/****\": connection refused");
  auto details = Get("tok/123");
  EXPECT_EQ(details.err().Text(),
            "failed to get partner details: Get \"https://prod.example/tokens/****\": connection "
            "refused");

  // A cause that lets the token through, clear or escaped, still shows only the mask.
  communication_->Refuse("", "dial https://prod.example/tokens/tok%2F123 failed for tok/123");
  details = Get("tok/123");
  EXPECT_EQ(details.err().Text(),
            "failed to get partner details: dial https://prod.example/tokens/**** failed for ****");
}

}  // namespace
}  // namespace pavlet
