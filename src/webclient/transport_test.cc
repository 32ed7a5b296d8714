/*
 * Loads real shared libraries to check the interface version, the environment left behind, and the
 * error texts for a missing file and for a library without the entry symbol.
 */
#include "webclient/transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/scoped_env.h"

namespace pavlet::webclient {
namespace {

TEST(TransportTest, LoadsTheModuleBesideTheProgram) {
  Result<const pavlet_transport_api*> api = LoadTransport();
  ASSERT_FALSE(api.err) << api.err.Text();
  EXPECT_EQ(api.value->abi_version, PAVLET_TRANSPORT_ABI_VERSION);
}

// Loading sets a variable for GnuTLS; programs started later must not inherit it, and a value
// the process was given stays.
TEST(TransportTest, LoadingLeavesTheEnvironmentAsItWas) {
  ScopedEnv env;
  env.Unset("GNUTLS_NO_IMPLICIT_INIT");
  // Calls LoadTransportFrom directly because LoadTransport keeps its first result for the whole
  // process, so a later call would not touch the variable.
  ASSERT_FALSE(LoadTransportFrom(ProgramFolder() + "/" + kTransportModuleName).err);
  EXPECT_EQ(getenv("GNUTLS_NO_IMPLICIT_INIT"), nullptr);

  // Any value already present, even "0", makes the guard neither set nor unset the variable.
  env.Set("GNUTLS_NO_IMPLICIT_INIT", "0");
  ASSERT_FALSE(LoadTransportFrom(ProgramFolder() + "/" + kTransportModuleName).err);
  EXPECT_STREQ(getenv("GNUTLS_NO_IMPLICIT_INIT"), "0");
}

TEST(TransportTest, ExplainsAModuleThatCannotBeUsed) {
  Result<const pavlet_transport_api*> missing = LoadTransportFrom("/nonexistent/module.so");
  EXPECT_EQ(missing.value, nullptr);
  EXPECT_EQ(
      missing.err.Text().rfind("transport module /nonexistent/module.so cannot be loaded: ", 0), 0u)
      << missing.err.Text();
  EXPECT_NE(missing.err.Text().find("No such file"), std::string::npos) << missing.err.Text();

  // A name without a slash goes through the loader's library search; zlib loads, but dlsym finds
  // no entry function in it.
  Result<const pavlet_transport_api*> other = LoadTransportFrom("libz.so.1");
  EXPECT_EQ(other.err.Text(), "transport module libz.so.1 is not a transport module");
}

}  // namespace
}  // namespace pavlet::webclient
