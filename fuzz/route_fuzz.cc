// Route matching: a template and a path (split at the first NUL byte), and the request-target
// parser that produces the path.
#include <string>

#include "fuzz/fuzz_support.h"
#include "protocol/request_target.h"
#include "protocol/router.h"

using namespace pavlet;
using namespace pavlet::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [templ, path] = fuzz::SplitAtNul(fuzz::AsText(data, size));

  Router router;
  router.Add(std::string(templ));
  auto match = router.Match(path);
  const bool literal =
      templ.find('{') == std::string_view::npos && templ.find('}') == std::string_view::npos;
  if (literal && (templ.empty() || templ.front() == '/')) {
    // A template without variables matches its own text and nothing else.
    FUZZ_CHECK(match.has_value() == (path == templ && path.size() <= kMaxRoutedPathLength));
  }
  if (match) {
    FUZZ_CHECK(match->route.path == templ && match->route.entry == 0);
    FUZZ_CHECK(path.size() <= kMaxRoutedPathLength);
    FUZZ_CHECK(templ.empty() ? path.empty() : templ.front() == '/');
    for (const auto& [name, value] : match->params) {
      FUZZ_CHECK(!name.empty());
      FUZZ_CHECK(path.find(value) != std::string_view::npos);
    }
  }

  // A target that parses puts itself back together as the same target once more.
  auto target = ParseRequestTarget(path);
  if (target.ok()) {
    auto again = ParseRequestTarget(target.value().text);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value().text == target.value().text);
    FUZZ_CHECK(again.value().decoded_path == target.value().decoded_path);
  }
  return 0;
}
