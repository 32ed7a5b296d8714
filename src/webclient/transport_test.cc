#include "webclient/transport.h"

#include <gtest/gtest.h>

namespace pavlet::webclient {
namespace {

TEST(TransportTest, LoadsTheModuleBesideTheProgram) {
  Result<const pavlet_transport_api*> api = LoadTransport();
  ASSERT_FALSE(api.err) << api.err.Text();
  EXPECT_EQ(api.value->abi_version, PAVLET_TRANSPORT_ABI_VERSION);
}

TEST(TransportTest, ExplainsAModuleThatCannotBeUsed) {
  Result<const pavlet_transport_api*> missing = LoadTransportFrom("/nonexistent/module.so");
  EXPECT_EQ(missing.value, nullptr);
  EXPECT_EQ(
      missing.err.Text().rfind("transport module /nonexistent/module.so cannot be loaded: ", 0), 0u)
      << missing.err.Text();
  EXPECT_NE(missing.err.Text().find("No such file"), std::string::npos) << missing.err.Text();

  Result<const pavlet_transport_api*> other = LoadTransportFrom("libz.so.1");
  EXPECT_EQ(other.err.Text(), "transport module libz.so.1 is not a transport module");
}

}  // namespace
}  // namespace pavlet::webclient
