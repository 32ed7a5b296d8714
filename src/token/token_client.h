// The token service client: GET "<base>/tokens/<token>" and the partner details it answers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "communication/communication.h"
#include "logger/logger.h"
#include "token/token.h"

namespace pavlet {

// The fixed text that stands for the registration token wherever a token URL is shown.
inline constexpr std::string_view kTokenMask = "****";

// The registration token is a credential: it travels only as the percent-escaped last segment
// of the request URL. Every log line and error text shows that segment as kTokenMask.
class TokenImpl final : public Token {
 public:
  TokenImpl(std::shared_ptr<logger::Log> log, std::shared_ptr<Communication> communication);

  // Errors: "failed to get partner details: <cause>" when no response was had,
  // "failed to get partner details: got HTTP response status <code>" for a status other than
  // 200, "failed to unmarshal partner details: <decoder error>" for a body that is not a JSON
  // object or has a non-text value under one of the four keys (matched without regard to case).
  Result<PartnerDetails> GetPartnerDetails(const PluginConfig& config,
                                           const std::string& registration_token,
                                           const std::string& transaction_id,
                                           const ProxySetting* proxy) override;

 private:
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<Communication> communication_;
};

// The process passes logger::Get() and the Communication of the networking code.
std::shared_ptr<Token> GetToken(std::shared_ptr<logger::Log> log,
                                std::shared_ptr<Communication> communication);

// `segment` with every character outside the unreserved set of URIs (letters, digits, "-", ".",
// "_", "~") written as "%XX".
std::string EscapePathSegment(std::string_view segment);

}  // namespace pavlet
