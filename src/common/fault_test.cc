/*
 * Raises real faults from the JSON library and the standard one, and compares the text
 * DescribeFault gives for each.
 */
#include "common/fault.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace pavlet {
namespace {

std::string FaultOf(const std::function<void()>& fail) {
  try {
    fail();
  } catch (const std::exception& fault) {
    return DescribeFault(fault);
  }
  // Reached only when nothing was thrown; it matches no expected text, so such a case fails.
  return "no fault";
}

// Faults the JSON library raises itself are named in the plug-in's words on every release.
TEST(DescribeFaultTest, NamesLibraryFaultsInOwnWords) {
  // An empty object serves two cases: it is no string, and it has no key "missing". The cut-off
  // array raises a parse error, which falls through to the general JSON text.
  const Json object = Json::object();
  struct Case {
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {[&] { (void)object.get<std::string>(); }, "JSON value of an unexpected type"},
      {[&] { (void)object.at("missing"); }, "JSON value missing or out of range"},
      {[] { [[maybe_unused]] Json parsed = Json::parse("[1,"); }, "JSON fault"},
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultOf(c.fail), c.text);
}

}  // namespace
}  // namespace pavlet
