// The answers of the token service and the data centre: the first byte picks the status, the
// rest is the body.
#include <string>

#include "fakes/fake_communication.h"
#include "fuzz/fuzz_support.h"
#include "legacy/manager.h"
#include "legacy/register_webpost.h"
#include "legacy/uninstall.h"
#include "outbound/token_client.h"

using namespace pavlet;

namespace {

// Distinctive enough that finding it in an error text means the request's own token leaked there.
constexpr char kToken[] = "5ecre7t0ken5ecre7";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The status is read from data[0], so at least one byte is needed; the body may be empty.
  if (size == 0) return 0;
  static constexpr int kStatuses[] = {200, 404, 500, 302, 204, 407};
  HttpResponse answer;
  // The remainder keeps the index inside the table: a first byte of 7 picks entry 1, status 404.
  answer.status_code = kStatuses[data[0] % std::size(kStatuses)];
  answer.body = std::string(fuzz::AsText(data + 1, size - 1));
  const bool ok_status = answer.status_code == 200;

  Task task;
  task.transaction_id = "fuzz";
  task.environment = "PROD";
  task.service_url = "https://service.invalid";
  auto communication = std::make_shared<FakeCommunication>();
  communication->Answer("", answer.status_code, answer.body);
  TokenClient token(communication);
  auto details = token.GetPartnerDetails(task, kToken);
  if (details.ok()) FUZZ_CHECK(ok_status);
  if (!details.ok()) FUZZ_CHECK(details.err().Text().find(kToken) == std::string::npos);

  auto reg_id = RegIDFromRegisterAnswer(answer);
  if (reg_id.ok()) {
    FUZZ_CHECK(ok_status);
    FUZZ_CHECK(!reg_id.value().empty());
    FUZZ_CHECK(reg_id.value().find('|') == std::string::npos);
    // With the check before it, this pins the ID to the text after the last bar: "a|b|7" may only
    // give "7".
    FUZZ_CHECK(answer.body.ends_with("|" + reg_id.value()));
  }

  // A returned error converts to true, so the negation means accepted: the status alone decides,
  // whatever the body holds.
  FUZZ_CHECK(!CheckUninstallAnswer(answer) == ok_status);
  return 0;
}
