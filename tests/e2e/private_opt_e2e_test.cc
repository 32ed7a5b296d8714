// Every test of this program runs the plug-in in a mount namespace with a tmpfs of its own on
// /opt, where the plug-in keeps its task lock: the machine's /opt stays untouched. Without that
// namespace no test runs.
#include <gtest/gtest.h>

#include "harness/private_opt.h"

namespace pavlet {
namespace {

class PrivateOptEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(UsePrivateOpt(), "") << "no private /opt for the plug-in"; }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateOptEnvironment);

}  // namespace
}  // namespace pavlet
