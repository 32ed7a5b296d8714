#include "token/token_client.h"

#include "common/format.h"
#include "common/json_decode.h"
#include "common/strings.h"
#include "logger/logger.h"

namespace pavlet {
namespace {

// The agent service URL of the configured environment.
const std::string& BaseURL(const PluginConfig& config) {
  const std::string environment = AsciiUppered(config.Environment);
  if (environment == "QA") return config.QaURL;
  if (environment == "INT") return config.IntURL;
  return config.ProdURL;
}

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
    return {{}, Errorf("failed to unmarshal partner details: %s", err.Text())};
  };
  Result<Json> parsed = ParseFirstJSONValue(body);
  if (parsed.err) return failed(parsed.err);
  // A JSON null would leave every field empty without complaint; it is no answer either.
  if (!parsed.value.is_object()) {
    return failed(Errorf("json: cannot unmarshal %s into value of type PartnerDetails",
                         JSONTypeName(parsed.value)));
  }
  PartnerDetails details;
  Error err = ObjectDecoder("PartnerDetails")
                  .Text("PartnerID", details.PartnerID)
                  .Text("ClientID", details.ClientID)
                  .Text("SiteID", details.SiteID)
                  .Text("EndpointID", details.EndpointID)
                  .Decode(parsed.value);
  if (err) return failed(err);
  return {std::move(details), Error()};
}

}  // namespace

TokenImpl::TokenImpl(std::shared_ptr<logger::Log> log, std::shared_ptr<Communication> communication)
    : log_(std::move(log)), communication_(std::move(communication)) {}

Result<PartnerDetails> TokenImpl::GetPartnerDetails(const PluginConfig& config,
                                                    const std::string& registration_token,
                                                    const std::string& transaction_id,
                                                    const ProxySetting* proxy) {
  const std::string& base = BaseURL(config);
  const std::string escaped = PercentEscape(registration_token, kPathSegmentEscape);
  const std::string url = Sprintf("%s/tokens/%s", base, escaped);
  const std::string shown_url = Sprintf("%s/tokens/%s", base, kTokenMask);
  auto response = communication_->CreateAndExecuteRequest("GET", url, transaction_id, {}, nullptr,
                                                          proxy, shown_url);
  if (response.err) {
    return {{},
            Errorf("failed to get partner details: %s",
                   MaskedCause(response.err, registration_token, escaped))};
  }
  if (!response.value) return {{}, Error::New("failed to get partner details: no response")};
  // The body has already been read to its end and the connection closed by the Communication.
  if (response.value->status_code != 200) {
    return {{},
            Errorf("failed to get partner details: got HTTP response status %d",
                   response.value->status_code)};
  }
  // A decoder error quotes the text it stopped at, and an answer may echo the token.
  auto details = DecodePartnerDetails(response.value->body);
  if (details.err) return {{}, Error::New(MaskedCause(details.err, registration_token, escaped))};
  return details;
}

std::shared_ptr<Token> GetToken(std::shared_ptr<logger::Log> log,
                                std::shared_ptr<Communication> communication) {
  return std::make_shared<TokenImpl>(std::move(log), std::move(communication));
}

}  // namespace pavlet
