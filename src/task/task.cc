/*
 * Lower-cases the URL once for both marker searches; the early return lets the first marker
 * outrank the second.
 */
#include "task/task.h"

#include "common/strings.h"

namespace pavlet {

std::string EnvironmentOf(const std::string& service_url) {
  const std::string lower = AsciiLowered(service_url);
  if (lower.find("integration") != std::string::npos) return "INT";
  if (lower.find("qa") == std::string::npos) return "PROD";
  return "QA";
}

}  // namespace pavlet
