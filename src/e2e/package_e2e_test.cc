// The Debian package, built from this build folder with cpack: what it installs where, what it
// depends on, and that the executable it installs serves a request with the transport module
// that came beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/json.h"
#include "common/json_decode.h"
#include "support/child_process.h"
#include "support/e2e_sandbox.h"
#include "support/manager_fixture.h"
#include "support/private_opt.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace pavlet {
namespace {

constexpr char kDpkgDeb[] = "/usr/bin/dpkg-deb";
constexpr char kLintian[] = "/usr/bin/lintian";
constexpr char kHardeningCheck[] = "/usr/bin/hardening-check";

// The sanitized and the coverage builds leave FORTIFY out on purpose (see
// cmake/Hardening.cmake), so their packages are no subject for hardening-check.
bool BuiltWithoutFortify() {
  const std::string cache = FileText(PAVLET_BUILD_DIR "/CMakeCache.txt");
  for (const char* setting :
       {"PAVLET_SANITIZE:BOOL=ON", "PAVLET_FUZZ:BOOL=ON", "PAVLET_COVERAGE:BOOL=ON"}) {
    if (cache.find(setting) != std::string::npos) return true;
  }
  return false;
}
constexpr char kPluginFolder[] = "opt/Korvane/plugin/pavlet";
constexpr char kDocFolder[] = "usr/share/doc/pavlet-plugin";

// Runs `argv` to its end, sets `status` to its exit status and returns its output (standard
// output and error together).
std::string Output(const std::vector<std::string>& argv, const TempDir& dir, int* status) {
  const std::string path = dir.Path("output.txt");
  std::filesystem::remove(path);
  *status = RunProgram(argv, path);
  return FileText(path);
}

std::string TrimmedLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The package, built and unpacked into a temporary folder. Compressed with gzip: the checks are
// about its content, and compressing the executable's debug information with xz takes a minute.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDpkgDeb)) GTEST_SKIP() << "dpkg-deb is not installed";
    int status = -1;
    const std::string output =
        Output({PAVLET_CPACK, "-G", "DEB", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip", "--config",
                PAVLET_BUILD_DIR "/CPackConfig.cmake", "-B", work_.Path("out")},
               work_, &status);
    ASSERT_EQ(status, 0) << output;
    for (const auto& entry : std::filesystem::directory_iterator(work_.Path("out"))) {
      if (entry.path().extension() == ".deb") package_ = entry.path().string();
    }
    ASSERT_FALSE(package_.empty()) << output;
    ASSERT_EQ(RunProgram({kDpkgDeb, "-x", package_, work_.Path("root")}, work_.Path("x.txt")), 0);
  }

  std::string Root(const std::string& path) const { return work_.Path("root/" + path); }

  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Root(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void ExpectFilesInPlace() const;
  void ExpectUnpackedExecutableServes() const;
  void ExpectPurgeRemovesRunTimeFiles() const;

  TempDir work_;
  std::string package_;
};

void PackageTest::ExpectFilesInPlace() const {
  int status = -1;
  auto version = ParseFirstJSONValue(Output({PAVLET_PLUGIN_EXE, "Version"}, work_, &status));
  ASSERT_TRUE(version.ok());
  const std::string arch =
      TrimmedLine(Output({"/usr/bin/dpkg", "--print-architecture"}, work_, &status));
  EXPECT_EQ(std::filesystem::path(package_).filename().string(),
            "pavlet-plugin_" + version.value()["product_version"].get<std::string>() + "_" + arch +
                ".deb");

  // Only the program and its modules go into the plug-in's folder: never a configuration.
  EXPECT_EQ(Names(kPluginFolder), (std::vector<std::string>{"pavlet-patterns.so", "pavlet-plugin",
                                                            "pavlet-transport.so"}));
  EXPECT_EQ(Names(kDocFolder),
            (std::vector<std::string>{"README.md", "changelog.gz", "copyright", "examples"}));
  EXPECT_EQ(FileText(Root(std::string(kDocFolder) + "/examples/pavlet_agent_plugin_cfg.json")),
            FileText(PAVLET_SOURCE_DIR "/examples/machine/pavlet_agent_plugin_cfg.json"));
  // The manual page, compressed; man reads it without a warning.
  const std::string manual = Root("usr/share/man/man1/pavlet-plugin.1.gz");
  ASSERT_TRUE(std::filesystem::exists(manual));
  if (std::filesystem::exists("/usr/bin/man")) {
    const std::string warnings =
        Output({"/bin/sh", "-c",
                "MANWIDTH=80 /usr/bin/man --warnings -l '" + manual + "' 2>&1 >/dev/null"},
               work_, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
  }

  const std::string depends = Output({kDpkgDeb, "-f", package_, "Depends"}, work_, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(depends.find("libc6 "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libcurl4 "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libre2-9 "), std::string::npos) << depends;
}

// An uninstall without the legacy agent's script posts to the data centre, which needs the
// transport module: the unpacked executable finds it in its own folder.
void PackageTest::ExpectUnpackedExecutableServes() const {
  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
  ASSERT_TRUE(standin.ok()) << standin.error();
  WriteFileText(sandbox.Working(), LegacyIni("42"));
  WriteFileText(sandbox.Backup(), LegacyIni("42"));
  const std::string request = HttpRequest(
      Sandbox::kUninstallRoute,
      {"X-Request-Id: tx-package-1", "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
       "Orvanta-Platform-Proxy-Setting: e30="});

  PluginRun run = sandbox.Run(sandbox.Config(standin.URL("/dc/primary"), ""), request,
                              Root(std::string(kPluginFolder) + "/pavlet-plugin"));

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NormaliseTimestamp(run.out),
            NotificationResponse("tx-package-1", "uninstall", "success",
                                 "Ostrel Uninstalled successfully"))
      << run.log;
  ASSERT_EQ(standin.Records().size(), 1u) << run.log;
  EXPECT_EQ(standin.Records()[0]["target"], "/dc/primary/tfr_wpagentuninstallpid.asp");
}

// The maintainer script removes, on purge only, what the plug-in made in its folder at run time,
// and then the folders the package left that are empty. Run against a private /opt, never the
// machine's package database or its /opt.
void PackageTest::ExpectPurgeRemovesRunTimeFiles() const {
  const std::string reason = EnterPrivateOpt();
  if (!reason.empty()) {
    GTEST_SKIP() << "no private /opt: " << reason;
  }
  ASSERT_EQ(RunProgram({kDpkgDeb, "-e", package_, work_.Path("control")}, work_.Path("e.txt")), 0);
  const std::string postrm = work_.Path("control/postrm");
  ASSERT_TRUE(std::filesystem::exists(postrm));
  EXPECT_EQ(std::filesystem::status(postrm).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  const std::string folder = "/opt/Korvane/plugin/pavlet";
  const std::vector<std::string> made = {"pavlet_agent_plugin.log",
                                         "pavlet_agent_plugin-2024-03-05T17-30-12.000.log",
                                         "pavlet_agent_plugin-2024-03-04T10-00-00.000.log.gz",
                                         "pavlet_agent_plugin.lock",
                                         "pavlet_agent_plugin_move_site.json",
                                         "pavlet_agent_plugin_move_site.json.tmp-77-1"};
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories("/opt/Korvane/agent");  // the platform agent's own
  for (const auto& name : made) WriteFileText(folder + "/" + name, "x");

  int status = -1;
  std::string output = Output({"/bin/sh", postrm, "remove"}, work_, &status);
  EXPECT_EQ(status, 0) << output;
  for (const auto& name : made) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;

  output = Output({"/bin/sh", postrm, "purge"}, work_, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists("/opt/Korvane/plugin"));
  EXPECT_TRUE(std::filesystem::exists("/opt/Korvane/agent"));

  // A file of someone else's keeps the folder, and a purge of nothing succeeds.
  std::filesystem::create_directories(folder);
  WriteFileText(folder + "/pavlet_agent_plugin_cfg.json", "{}");
  output = Output({"/bin/sh", postrm, "purge"}, work_, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(std::filesystem::exists(folder + "/pavlet_agent_plugin_cfg.json"));
}

// One test, so that the package is built once.
TEST_F(PackageTest, InstallsItsFilesServesAndPassesLintian) {
  {
    SCOPED_TRACE("files");
    ExpectFilesInPlace();
  }
  {
    SCOPED_TRACE("serving");
    ExpectUnpackedExecutableServes();
  }
  {
    SCOPED_TRACE("purge");
    ExpectPurgeRemovesRunTimeFiles();
  }
  if (std::filesystem::exists(kLintian)) {
    int status = -1;
    const std::string report = Output({kLintian, "--fail-on", "error", package_}, work_, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.find("hardening"), std::string::npos) << report;
    EXPECT_EQ(report.find("embedded-library"), std::string::npos) << report;
  }
  // Control-flow protection is left out of the check: glibc's start files (Scrt1.o, crti.o,
  // crtn.o) carry no marking for it, so no program linked on Debian 12 has it.
  if (std::filesystem::exists(kHardeningCheck) && !BuiltWithoutFortify()) {
    for (const char* file : {"pavlet-plugin", "pavlet-transport.so", "pavlet-patterns.so"}) {
      int status = -1;
      const std::string report = Output(
          {kHardeningCheck, "--nocfprotection", Root(std::string(kPluginFolder) + "/" + file)},
          work_, &status);
      EXPECT_EQ(status, 0) << report;
    }
  }
}

}  // namespace
}  // namespace pavlet
