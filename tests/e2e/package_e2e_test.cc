// The Debian packages, as dpkg-buildpackage builds them from debian/: what they install where,
// what they depend on, that the executable installed serves a request with the transport module
// that came beside it, and that its call stacks name source lines once the debug package is there.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/json.h"
#include "common/json_decode.h"
#include "fakes/cannot_run.h"
#include "fakes/manager_fixture.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"
#include "harness/e2e_sandbox.h"
#include "harness/private_opt.h"
#include "harness/stand_in.h"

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

// What the package's version adds for the Debian release it was built on: "~deb12u1" on Debian
// 12, nothing where /etc/os-release names no Debian release.
std::string ReleaseSuffix() {
  std::string id, version_id;
  for (const std::string& line : SplitLines(FileText("/etc/os-release"))) {
    if (line == "ID=debian") id = "debian";
    if (line.rfind("VERSION_ID=\"", 0) == 0) version_id = line.substr(12, line.size() - 13);
  }
  return id == "debian" && !version_id.empty() ? "~deb" + version_id + "u1" : "";
}

// The libraries `file` asks the loader for (readelf's NEEDED entries).
std::vector<std::string> NeededLibraries(const std::string& file, const TempDir& dir) {
  int status = -1;
  std::vector<std::string> needed;
  for (const std::string& line :
       SplitLines(Output({"/usr/bin/readelf", "-d", file}, dir, &status))) {
    const std::size_t at = line.find("(NEEDED)");
    if (at == std::string::npos) continue;
    const std::size_t open = line.find('[', at);
    needed.push_back(line.substr(open + 1, line.find(']', at) - open - 1));
  }
  return needed;
}

constexpr std::size_t npos = std::string::npos;

// The names a dependency can satisfy `package` by: its own and those it provides.
std::vector<std::string> NamesOf(const std::string& package, const TempDir& dir) {
  int status = -1;
  std::vector<std::string> names = {package};
  std::string provides =
      Output({"/usr/bin/dpkg-query", "-W", "-f", "${Provides}", package}, dir, &status) + ",";
  for (std::size_t start = 0, comma; (comma = provides.find(',', start)) != npos;
       start = comma + 1) {
    std::string name = provides.substr(start, comma - start);
    name.erase(0, name.find_first_not_of(' '));
    name = name.substr(0, name.find_first_of(" ("));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The package of this machine that holds the library `soname` of its own architecture, as dpkg
// knows it ("" if none): the libraries of other architectures (a cross build's) have other
// folders.
std::string PackageHolding(const std::string& soname, const TempDir& dir) {
  int status = -1;
  const std::string multiarch =
      TrimmedLine(Output({"/usr/bin/dpkg-architecture", "-qDEB_HOST_MULTIARCH"}, dir, &status));
  if (status != 0) return "";
  const std::string owner =
      Output({"/usr/bin/dpkg", "-S", "*/" + multiarch + "/" + soname}, dir, &status);
  if (status != 0) return "";
  return owner.substr(0, owner.find_first_of(":,"));
}

// The packages scripts/package.sh built from this tree with dpkg-buildpackage and left in the
// build folder (scripts/test.sh makes them before the tests run), unpacked into a temporary
// folder.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDpkgDeb)) PAVLET_CANNOT_RUN("dpkg-deb is not installed");
    int status = -1;
    auto version = ParseFirstJSONValue(Output({PAVLET_PLUGIN_EXE, "Version"}, work_, &status));
    ASSERT_TRUE(version.ok());
    const std::string arch =
        TrimmedLine(Output({"/usr/bin/dpkg", "--print-architecture"}, work_, &status));
    const std::string suffix = "_" + version.value()["product_version"].get<std::string>() +
                               ReleaseSuffix() + "_" + arch + ".deb";
    package_ = PAVLET_BUILD_DIR "/pavlet-plugin" + suffix;
    debug_package_ = PAVLET_BUILD_DIR "/pavlet-plugin-dbgsym" + suffix;
    for (const std::string& deb : {package_, debug_package_}) {
      if (!std::filesystem::exists(deb)) {
        PAVLET_CANNOT_RUN(deb << " is missing: scripts/package.sh builds it");
      }
    }
    ASSERT_EQ(RunProgram({kDpkgDeb, "-x", package_, work_.Path("root")}, work_.Path("x.txt")), 0);
    ASSERT_EQ(
        RunProgram({kDpkgDeb, "-x", debug_package_, work_.Path("debug")}, work_.Path("x.txt")), 0);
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
  void ExpectDebugPackageNamesSourceLines() const;

  TempDir work_;
  std::string package_;
  std::string debug_package_;
};

void PackageTest::ExpectFilesInPlace() const {
  int status = -1;
  // Only the program and its modules go into the plug-in's folder: never a configuration.
  EXPECT_EQ(Names(kPluginFolder), (std::vector<std::string>{"pavlet-patterns.so", "pavlet-plugin",
                                                            "pavlet-transport.so"}));
  EXPECT_EQ(Names(kDocFolder),
            (std::vector<std::string>{"README.md.gz", "changelog.gz", "copyright", "examples"}));
  EXPECT_EQ(FileText(Root(std::string(kDocFolder) + "/examples/pavlet_agent_plugin_cfg.json")),
            FileText(PAVLET_SOURCE_DIR "/examples/machine/pavlet_agent_plugin_cfg.json"));
  // The manual page, compressed; man reads it without a warning.
  const std::string manual = Root("usr/share/man/man1/pavlet-plugin.1.gz");
  ASSERT_TRUE(std::filesystem::exists(manual));
  if (ToolPresent("/usr/bin/man")) {
    const std::string warnings =
        Output({"/bin/sh", "-c",
                "MANWIDTH=80 /usr/bin/man --warnings -l '" + manual + "' 2>&1 >/dev/null"},
               work_, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
  }

  // The build time the program reports is the changelog's entry, never the time of the build.
  const std::string epoch =
      TrimmedLine(Output({"/usr/bin/dpkg-parsechangelog", "-l",
                          PAVLET_SOURCE_DIR "/debian/changelog", "-S", "Timestamp"},
                         work_, &status));
  ASSERT_EQ(status, 0) << epoch;
  const std::time_t entry_time = std::stoll(epoch);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&entry_time));
  auto version = ParseFirstJSONValue(
      Output({Root(std::string(kPluginFolder) + "/pavlet-plugin"), "Version"}, work_, &status));
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value()["compiled_on"], expected);

  // /opt is the base system's: listed, dpkg would remove it with the package once empty.
  const std::string listing = Output({kDpkgDeb, "-c", package_}, work_, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing.find(" ./opt/\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" ./opt/Korvane/\n"), std::string::npos) << listing;

  // Every library the modules link, and those the program opens by name when it needs them,
  // which no tool finds in its links, is a dependency: by the package that holds it on this
  // release, whatever that release calls it.
  const std::string depends = ", " + Output({kDpkgDeb, "-f", package_, "Depends"}, work_, &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> libraries = {"libacl.so.1", "libnettle.so.8", "libz.so.1"};
  for (const char* module : {"pavlet-transport.so", "pavlet-patterns.so"}) {
    for (const std::string& library :
         NeededLibraries(Root(std::string(kPluginFolder) + "/" + module), work_)) {
      libraries.push_back(library);
    }
  }
  for (const std::string& library : libraries) {
    if (library.rfind("ld-linux", 0) == 0) continue;
    const std::string package = PackageHolding(library, work_);
    ASSERT_FALSE(package.empty()) << "no package holds " << library;
    // The dependency may name the package or a name it provides (a library built against one
    // version of another, as RE2 on Debian 13).
    bool named = false;
    for (const std::string& name : NamesOf(package, work_)) {
      for (const char* end : {" ", ",", "\n"}) named |= depends.find(", " + name + end) != npos;
    }
    EXPECT_TRUE(named) << library << " (" << package << ") in " << depends;
  }
  // The transport module sets options libcurl knows from 7.85.0 on; an older one refuses them
  // and every exchange fails.
  EXPECT_NE(depends.find(", " + PackageHolding("libcurl-gnutls.so.4", work_) + " (>= 7.85.0)"),
            std::string::npos)
      << depends;
  // At start the program loads the C library alone: every other library waits for the request
  // that needs it.
  const std::vector<std::string> needed =
      NeededLibraries(Root(std::string(kPluginFolder) + "/pavlet-plugin"), work_);
  EXPECT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    EXPECT_TRUE(library == "libc.so.6" || library.rfind("ld-linux", 0) == 0) << library;
  }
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
    PAVLET_CANNOT_RUN("no private /opt: " << reason);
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

// The executable's build ID, from readelf; "" when it has none.
std::string BuildId(const std::string& file, const TempDir& work) {
  int status = -1;
  const std::string notes = Output({"/usr/bin/readelf", "-n", file}, work, &status);
  const std::string label = "Build ID: ";
  const std::size_t at = notes.find(label);
  if (status != 0 || at == std::string::npos) return "";
  return TrimmedLine(notes.substr(at + label.size(), notes.find('\n', at) - at - label.size()));
}

// The installed executable is stripped; the debug package holds its debug information under the
// build ID, where the call-stack library looks. A move whose record cannot be written logs the
// failure's call stack: without the debug information it names no source file, with it (here
// mounted on /usr/lib/debug of a private namespace) it names the file and line.
void PackageTest::ExpectDebugPackageNamesSourceLines() const {
  const std::string program = Root(std::string(kPluginFolder) + "/pavlet-plugin");
  int status = -1;
  const std::string sections = Output({"/usr/bin/readelf", "-S", program}, work_, &status);
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  const std::string id = BuildId(program, work_);
  ASSERT_GT(id.size(), 2u) << sections;
  const std::string debug_file = work_.Path("debug/usr/lib/debug/.build-id/" + id.substr(0, 2) +
                                            "/" + id.substr(2) + ".debug");
  EXPECT_NE(Output({"/usr/bin/readelf", "-S", debug_file}, work_, &status).find(".debug_line"),
            std::string::npos);
  EXPECT_EQ(std::filesystem::read_symlink(work_.Path("debug/usr/share/doc/pavlet-plugin-dbgsym")),
            "pavlet-plugin");
  const std::string depends = Output({kDpkgDeb, "-f", debug_package_, "Depends"}, work_, &status);
  EXPECT_EQ(depends.rfind("pavlet-plugin (= ", 0), 0u) << depends;

  if (const std::string reason = EnterPrivateOpt(); !reason.empty()) {
    PAVLET_CANNOT_RUN("no private /opt: " << reason);
  }
  const char* record_folder = "/opt/Korvane/plugin/pavlet";
  std::filesystem::create_directories(record_folder);
  ASSERT_EQ(mount("tmpfs", record_folder, "tmpfs", MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  Sandbox sandbox;
  StandIn standin{sandbox.StandInDir(), "partner-7", "site-9", "4711"};
  ASSERT_TRUE(standin.ok()) << standin.error();
  const std::string request = HttpRequest(
      Sandbox::kMoveRoute,
      {"X-Request-Id: tx-package-2", "Orvanta-Platform-Agent-Service-Url: " + standin.URL("/agent"),
       "Private-Endpoint: endpoint-7"},
      TaskInput("S5"));
  const std::string config = sandbox.Config(standin.URL("/dc/primary"), "");
  // A stack entry's file and line (log lines name their file without "src/").
  const std::string source_line = "src/legacy/move_record.cc:";

  WriteFileText(sandbox.Backup(), LegacyIni("42"));
  WriteFileText(sandbox.Working(), LegacyIni("42"));
  PluginRun bare = sandbox.Run(config, request, program);
  ASSERT_NE(bare.log.find("failed to write the move record"), std::string::npos) << bare.log;
  EXPECT_EQ(bare.log.find(source_line), std::string::npos) << bare.log;

  std::filesystem::create_directories("/usr/lib/debug");
  ASSERT_EQ(mount(work_.Path("debug/usr/lib/debug").c_str(), "/usr/lib/debug", nullptr,
                  MS_BIND | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);
  WriteFileText(sandbox.Working(), LegacyIni("42"));
  PluginRun debug = sandbox.Run(config, request, program);
  EXPECT_NE(debug.log.find(source_line), std::string::npos) << debug.log;
  EXPECT_EQ(umount2("/usr/lib/debug", 0), 0) << std::strerror(errno);
}

// One test, so that the packages are built once.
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
  {
    SCOPED_TRACE("debug package");
    ExpectDebugPackageNamesSourceLines();
  }
  // Nothing is overridden but the agent's folder under /opt, which is the agent's contract, and
  // /opt itself left out of the archive (it is the base system's).
  std::vector<std::string> overrides;
  for (const std::string& line :
       SplitLines(FileText(Root("usr/share/lintian/overrides/pavlet-plugin")))) {
    if (!line.empty() && line[0] != '#') overrides.push_back(line);
  }
  EXPECT_EQ(overrides,
            (std::vector<std::string>{"pavlet-plugin: dir-or-file-in-opt [opt/Korvane/*]",
                                      "pavlet-plugin: missing-intermediate-directory [opt/]"}));
  if (ToolPresent(kLintian)) {
    for (const std::string& deb : {package_, debug_package_}) {
      int status = -1;
      const std::string report =
          Output({kLintian, "--fail-on", "error,warning", deb}, work_, &status);
      EXPECT_EQ(status, 0) << report;
    }
  }
  // hardening-check with the options this release's version has and the architecture calls for.
  if (!BuiltWithoutFortify() && ToolPresent(kHardeningCheck)) {
    std::vector<std::string> check = {"/bin/bash", PAVLET_SOURCE_DIR "/scripts/hardening_check.sh"};
    for (const char* file : {"pavlet-plugin", "pavlet-transport.so", "pavlet-patterns.so"}) {
      check.push_back(Root(std::string(kPluginFolder) + "/" + file));
    }
    int status = -1;
    const std::string report = Output(check, work_, &status);
    EXPECT_EQ(status, 0) << report;
  }
}

}  // namespace
}  // namespace pavlet
