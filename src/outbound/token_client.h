// The token service client: GET "<base>/tokens/<token>" and the partner details it answers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "outbound/communication.h"
#include "outbound/token_service.h"

namespace pavlet::logger {
class Log;
}  // namespace pavlet::logger

namespace pavlet {

// The fixed text that stands for the registration token wherever a token URL is shown.
inline constexpr std::string_view kTokenMask = "****";

// The registration token is a credential: it travels only as the percent-escaped last segment
// of the request URL. Every log line and error text shows that segment as kTokenMask.
class TokenClient final : public Token {
 public:
  explicit TokenClient(std::shared_ptr<Communication> communication);

  // Errors: "failed to get partner details: <cause>" when no response was had,
  // "failed to get partner details: got HTTP response status <code>" for a status other than
  // 200, "failed to unmarshal partner details: <decoder error>" for a body that is not a JSON
  // object or has a non-text value under one of the four keys (matched without regard to case).
  Result<PartnerDetails> GetPartnerDetails(const Task& task,
                                           std::string_view registration_token) override;

 private:
  std::shared_ptr<Communication> communication_;
};

}  // namespace pavlet
