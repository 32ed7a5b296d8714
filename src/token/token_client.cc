#include "token/token_client.h"

#include <cctype>

#include "common/format.h"
#include "common/json_decode.h"

namespace pavlet {
namespace {

// The agent service URL of the configured environment.
const std::string& BaseURL(const PluginConfig& config) {
  std::string environment = config.Environment;
  for (char& c : environment) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (environment == "QA") return config.QaURL;
  if (environment == "INT") return config.IntURL;
  return config.ProdURL;
}

// Letters, digits, "-", ".", "_" and "~", without regard to the locale.
bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void ReplaceAll(std::string& text, std::string_view piece, std::string_view with) {
  if (piece.empty()) return;
  for (auto at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + with.size())) {
    text.replace(at, piece.size(), with);
  }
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

std::string EscapePathSegment(std::string_view segment) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : segment) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

TokenImpl::TokenImpl(std::shared_ptr<logger::Log> log, std::shared_ptr<Communication> communication)
    : log_(std::move(log)), communication_(std::move(communication)) {}

Result<PartnerDetails> TokenImpl::GetPartnerDetails(const PluginConfig& config,
                                                    const std::string& registration_token,
                                                    const std::string& transaction_id,
                                                    const ProxySetting* proxy) {
  const std::string& base = BaseURL(config);
  const std::string escaped = EscapePathSegment(registration_token);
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
  if (response.value->StatusCode != 200) {
    return {{},
            Errorf("failed to get partner details: got HTTP response status %d",
                   response.value->StatusCode)};
  }
  // A decoder error quotes the text it stopped at, and an answer may echo the token.
  auto details = DecodePartnerDetails(response.value->Body);
  if (details.err) return {{}, Error::New(MaskedCause(details.err, registration_token, escaped))};
  return details;
}

std::shared_ptr<Token> GetToken(std::shared_ptr<logger::Log> log,
                                std::shared_ptr<Communication> communication) {
  return std::make_shared<TokenImpl>(std::move(log), std::move(communication));
}

}  // namespace pavlet
