// The legacy data centre's web posts: the registration ("wplinuxreg"), and the way every post
// reaches the data centre.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "outbound/http_response.h"
#include "task/task.h"

namespace pavlet {

class OstrelManager;

// Registers the task's identity through the web post and stores the returned ID in the temporary
// INI copies.
Result<std::string> GenerateRegIDWithWebPost(OstrelManager& mgr, const Task& task);

// The registration ID in the data centre's answer to the registration web post: a status-200 body
// of three "|"-separated fields whose last is not empty.
Result<std::string> RegIDFromRegisterAnswer(const HttpResponse& answer);

// Posts `body` to `path` (with its query) under the primary web post address, then, only when no
// answer came back, under the secondary one, through the task's proxy. Fails first when no
// address is configured; a transport failure is logged.
Result<std::shared_ptr<HttpResponse>> SendWebPost(OstrelManager& mgr, const Task& task,
                                                  const std::string& path, const std::string& body);

}  // namespace pavlet
