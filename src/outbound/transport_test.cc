#include "outbound/transport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/module.h"
#include "fakes/temp_dir.h"

namespace pavlet::webclient {
namespace {

TEST(TransportTest, LoadsTheModuleBesideTheProgram) {
  Result<const pavlet_transport_api*> api = LoadTransport();
  ASSERT_FALSE(api.err()) << api.err().Text();
  EXPECT_EQ(api.value()->abi_version, PAVLET_TRANSPORT_ABI_VERSION);
}

TEST(TransportTest, ExplainsAModuleThatCannotBeUsed) {
  Result<const pavlet_transport_api*> missing = LoadTransportFrom("/nonexistent/module.so");
  EXPECT_EQ(
      missing.err().Text().rfind("transport module /nonexistent/module.so cannot be loaded: ", 0),
      0u)
      << missing.err().Text();
  EXPECT_NE(missing.err().Text().find("no such file"), std::string::npos) << missing.err().Text();

  // A name is the file it names, never one the loader would search for elsewhere.
  EXPECT_NE(LoadTransportFrom("libz.so.1").err().Text().find("no such file"), std::string::npos);
  const std::string patterns = ProgramFolder() + "/pavlet-patterns.so";
  Result<const pavlet_transport_api*> other = LoadTransportFrom(patterns);
  EXPECT_EQ(other.err().Text(), "transport module " + patterns + " is not a transport module");
}

// Loading runs the module's code as root: a module another user could have replaced is refused
// before it is opened.
TEST(TransportTest, RefusesAModuleOthersCouldChange) {
  TempDir dir;
  const std::string module = dir.Path("open/") + kTransportModuleName;
  std::filesystem::create_directories(dir.Path("open"));
  std::filesystem::copy_file(ProgramFolder() + "/" + kTransportModuleName, module);
  std::filesystem::permissions(dir.Path("open"), std::filesystem::perms::all);
  Result<const pavlet_transport_api*> loaded = LoadTransportFrom(module);
  EXPECT_EQ(loaded.err().Text(), "unsafe path " + dir.Path("open") + ": writable by others");
  EXPECT_EQ(dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace pavlet::webclient
