#include "outbound/token_client.h"

#include "common/format.h"
#include "common/json_decode.h"
#include "common/secret.h"
#include "common/strings.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

// The cause's text with the token, clear or escaped, masked: a cause should already show only
// the masked URL, but the text ends up in notifications and must not be trusted to.
std::string MaskedCause(const Error& cause, std::string_view token, std::string_view escaped) {
  std::string text = cause.Text();
  ReplaceAll(text, escaped, kTokenMask);
  ReplaceAll(text, token, kTokenMask);
  return text;
}

Result<PartnerDetails> DecodePartnerDetails(std::string_view body) {
  const auto failed = [](const Error& err) -> Result<PartnerDetails> {
    return Errorf("failed to unmarshal partner details: %s", err.Text());
  };
  Result<Json> parsed = ParseFirstJSONValue(body);
  if (parsed.err()) return failed(parsed.err());
  // A JSON null would leave every field empty without complaint; it is no answer either.
  if (!parsed.value().is_object()) {
    return failed(Errorf("json: cannot unmarshal %s into value of type PartnerDetails",
                         JSONTypeName(parsed.value())));
  }
  PartnerDetails details;
  Error err = ObjectDecoder("PartnerDetails")
                  .Text("PartnerID", details.PartnerID)
                  .Text("ClientID", details.ClientID)
                  .Text("SiteID", details.SiteID)
                  .Text("EndpointID", details.EndpointID)
                  .Decode(parsed.value());
  if (err) return failed(err);
  return details;
}

}  // namespace

TokenClient::TokenClient(std::shared_ptr<Communication> communication)
    : communication_(std::move(communication)) {}

Result<PartnerDetails> TokenClient::GetPartnerDetails(const Task& task,
                                                      std::string_view registration_token) {
  const std::string& base = task.service_url;
  // The token travels in the path: the address is wiped with it.
  std::string escaped = PercentEscape(registration_token, kPathSegmentEscape);
  WipeAtScopeEnd wipe_escaped(escaped);
  std::string url = Sprintf("%s/tokens/%s", base, escaped);
  WipeAtScopeEnd wipe_url(url);
  const std::string shown_url = Sprintf("%s/tokens/%s", base, kTokenMask);
  OutboundRequest request;
  request.method = "GET";
  request.url = url;
  request.transaction_id = task.transaction_id;
  request.proxy = task.proxy_setting();
  request.shown_url = shown_url;
  auto response = communication_->CreateAndExecuteRequest(request);
  if (response.err()) {
    return Errorf("failed to get partner details: %s",
                  MaskedCause(response.err(), registration_token, escaped));
  }
  if (!response.value()) return Error::New("failed to get partner details: no response");
  // The body has already been read to its end and the connection closed by the Communication.
  if (response.value()->status_code != 200) {
    return Errorf("failed to get partner details: got HTTP response status %d",
                  response.value()->status_code);
  }
  // A decoder error quotes the text it stopped at, and an answer may echo the token.
  auto details = DecodePartnerDetails(response.value()->body);
  if (details.err()) {
    return Error::New(MaskedCause(details.err(), registration_token, escaped));
  }
  return details;
}

}  // namespace pavlet
