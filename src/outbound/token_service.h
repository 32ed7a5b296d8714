// The token service: the partner details for a registration token. The client is TokenClient
// (outbound/token_client.h); the manager's tests answer with a scripted one.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "task/task.h"

namespace pavlet {

struct PartnerDetails {
  std::string PartnerID;
  std::string ClientID;
  std::string SiteID;
  std::string EndpointID;
};

class Token {
 public:
  virtual ~Token() = default;
  // GET "<base>/tokens/<token>" on the task's agent service URL, through its proxy.
  virtual Result<PartnerDetails> GetPartnerDetails(const Task& task,
                                                   std::string_view registration_token) = 0;
};

}  // namespace pavlet
