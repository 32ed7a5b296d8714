/*
 * Scripts the answers of the outbound path: each request is logged in `sent` first, then a
 * scripted throw, a reply chosen by URL prefix, the empty-base reply or a refused connection
 * decides its outcome. Answer and Refuse write to one map, so the later call for a base replaces
 * the earlier one.
 */
#include "fakes/fake_communication.h"

#include <stdexcept>

namespace pavlet {

Result<std::shared_ptr<HttpResponse>> FakeCommunication::CreateAndExecuteRequest(
    const OutboundRequest& request) {
  // Logged before an outcome is chosen, so a request that throws or fails is in the list too.
  sent.push_back({std::string(request.method), std::string(request.url),
                  std::string(request.transaction_id), std::string(request.body),
                  std::string(request.shown_url), request.extra_headers != nullptr, request.proxy,
                  request.proxy != nullptr ? request.proxy->IP : "<null>"});
  if (!thrown_.empty()) throw std::runtime_error(thrown_);
  const Reply* reply = nullptr;
  for (const auto& [base, candidate] : replies_) {
    if (!base.empty() && request.url.substr(0, base.size()) == base) {
      reply = &candidate;
      break;
    }
  }
  if (reply == nullptr) {
    auto any = replies_.find("");
    if (any == replies_.end()) return Error::New("ErrClientOffline : dial tcp: connection refused");
    reply = &any->second;
  }
  if (!reply->error.empty()) return Error::New(reply->error);
  auto response = std::make_shared<HttpResponse>();
  response->status_code = reply->status;
  response->body = reply->body;
  return response;
}

void FakeCommunication::Answer(const std::string& base, int status, std::string body) {
  replies_[base] = Reply{status, std::move(body), {}};
}

void FakeCommunication::Refuse(const std::string& base, std::string error) {
  replies_[base] = Reply{0, {}, std::move(error)};
}

}  // namespace pavlet
