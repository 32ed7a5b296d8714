/*
 * Runs UninstallOstrel through a ManagerFixture along its two paths. When a test puts an uninstall
 * script in place, or makes its state unknown, the script path is taken, and the recorded env
 * calls show how far it got before the shell. When no script exists, the web post path is taken,
 * and the tests look at the requests in dc->sent and at the registration ID left in the INI
 * copies. Failures are injected before the call, and the checks then make sure that no later step
 * ran.
 */
#include "legacy/uninstall.h"

#include <gtest/gtest.h>

#include <regex>

#include "fakes/manager_fixture.h"

namespace pavlet {
namespace {

// The marker is just the path inside this line; the command before it and the option after it must
// disappear with it.
constexpr char kMarkerLine[] = "sh /opt/Korvane/tmptools/uninstall.sh --quiet";

// A marked line is replaced by a line feed and its own line end is kept, which gives two: "echo
// a\n<marked>\necho b\n" becomes "echo a\n\n\necho b\n". A script without the marker stays as it
// is.
TEST(UninstallScriptTest, MarkedLinesBecomeTwoEmptyLines) {
  struct Case {
    std::string script, want;
  } cases[] = {
      {std::string("echo a\n") + kMarkerLine + "\necho b\n", "echo a\n\n\necho b\n"},
      {std::string(kMarkerLine), "\n"},
      {std::string("true\n") + kMarkerLine, "true\n\n"},
      {"echo a\necho b\n", "echo a\necho b\n"},
  };
  for (const auto& c : cases) {
    ManagerFixture f;
    const std::string script = f.dir.Path("install/OstrelUninstall.sh");
    // The added tail shows that the text after the edited part survives. It also means that a
    // marked line at the end of a case still has a line feed behind it in the file.
    f.Put("install/OstrelUninstall.sh", c.script + "\n# the end\n", 0640);
    f.env->OnRunSucceeds("/bin/bash " + script);
    ASSERT_FALSE(UninstallOstrel(f.manager(), TaskFor(""))) << c.script;
    EXPECT_EQ(f.Read("install/OstrelUninstall.sh"), c.want + "\n# the end\n") << c.script;
    EXPECT_EQ(f.env->Mode(script), 0640u) << "kept its mode, and bash runs it without the x bit";
    // Read through the checks before the edit, and its whole path judged again right before the
    // shell gets it by name; no regeneration record is there to clear.
    const bool edited = c.script != c.want;
    std::vector<std::string> steps = {"stat " + script, "read " + script};
    // A script without marked lines is not written back, so the write step is expected only after
    // a change.
    if (edited) steps.push_back("write " + script);
    steps.insert(steps.end(),
                 {"trust " + script, "stat " + f.RegenerationFile(), "run /bin/bash " + script});
    // The full call list is compared, so a step that is added, left out or moved makes this fail.
    EXPECT_EQ(f.env->calls, steps) << c.script;
    EXPECT_TRUE(f.dc->sent.empty());
  }
}

TEST(UninstallScriptTest, RunsUnderBashAndLogsItsOutput) {
  ManagerFixture f;
  const std::string run = "/bin/bash " + f.dir.Path("install/OstrelUninstall.sh");
  f.Put("install/OstrelUninstall.sh", "echo removed\n");
  // The 7 is the number of dropped bytes; any value above zero brings the warning about cut
  // output.
  f.env->OnRun(run, [] { return Result<CommandOutput>(CommandOutput{"removed\n", 7, Error()}); });
  ASSERT_FALSE(UninstallOstrel(f.manager(), TaskFor("")));
  EXPECT_TRUE(f.capture.Contains("Content to remove not found in"));
  EXPECT_TRUE(f.capture.Contains("OstrelUninstall script output: removed\n"));
  EXPECT_TRUE(
      f.capture.Contains("OstrelUninstall script output cut at 1048576 bytes; 7 more "
                         "bytes dropped"));
  EXPECT_TRUE(f.capture.Contains("Ostrel uninstallation completed successfully"));

  // The same script now exits with a failure, which must come back as an error after the edit step
  // has passed.
  f.env->Fail("run " + run, "exit status 4");
  EXPECT_EQ(UninstallOstrel(f.manager(), TaskFor("")).Text(),
            "error occurred while uninstalling Ostrel, error: exit status 4");
}

// A script another user could change is neither edited nor run.
TEST(UninstallScriptTest, UntrustedScriptIsLeftAlone) {
  ManagerFixture f;
  const std::string script = f.dir.Path("install/OstrelUninstall.sh");
  f.Put("install/OstrelUninstall.sh", kMarkerLine);
  f.env->MakeUnsafe(script, "writable by others");
  EXPECT_EQ(UninstallOstrel(f.manager(), TaskFor("")).Text(),
            "error occurred while uninstalling Ostrel, error: unsafe path " + script +
                ": writable by others");
  // The list ends at the read: its refusal stops the uninstall before any write, second trust
  // check or run.
  EXPECT_EQ(f.env->calls, (std::vector<std::string>{"stat " + script, "read " + script}));
  EXPECT_EQ(f.Read("install/OstrelUninstall.sh"), kMarkerLine);
}

// An edit that cannot be written leaves the script unrun: run unedited, it would also take the
// platform's agent away.
TEST(UninstallScriptTest, ScriptWhoseEditCannotBeWrittenIsNotRun) {
  ManagerFixture f;
  const std::string script = f.dir.Path("install/OstrelUninstall.sh");
  f.Put("install/OstrelUninstall.sh", std::string("echo a\n") + kMarkerLine + "\n");
  f.env->Fail("write " + script, "write " + script + ": no space left on device");
  // The run is set up to succeed, so an empty run list below comes from the uninstall stopping
  // early and not from a command that had no result.
  f.env->OnRunSucceeds("/bin/bash " + script);
  EXPECT_EQ(UninstallOstrel(f.manager(), TaskFor("")).Text(),
            "error occurred while uninstalling Ostrel, error: write " + script +
                ": no space left on device");
  EXPECT_TRUE(f.env->Calls("run ").empty());
  EXPECT_EQ(f.Read("install/OstrelUninstall.sh"), std::string("echo a\n") + kMarkerLine + "\n");
  EXPECT_TRUE(f.dc->sent.empty());
}

// A script whose existence cannot be told, or that cannot be read, is neither passed over for the
// web post nor run.
TEST(UninstallScriptTest, ScriptThatCannotBeToldOrReadStopsTheUninstall) {
  ManagerFixture f;
  const std::string script = f.dir.Path("install/OstrelUninstall.sh");
  // A copy with an ID is present, so a wrong turn to the web post would have something to send and
  // would show up in dc->sent.
  f.Put("temp/OstrelMobile.ini", LegacyIni("123"));
  f.env->MakeUnknown(script);
  // With an unknown state the trust check is asked for the reason, and its error is reported. The
  // general "cannot tell whether it exists" text is used only when that check passes.
  f.env->Fail("trust " + script, "open " + script + ": permission denied");
  EXPECT_EQ(
      UninstallOstrel(f.manager(), TaskFor("")).Text(),
      "error occurred while uninstalling Ostrel, error: open " + script + ": permission denied");

  // Here the script is known to exist but the read fails, so the uninstall stops one step later
  // than in the case above.
  ManagerFixture g;
  const std::string fifo = g.dir.Path("install/OstrelUninstall.sh");
  g.Put("install/OstrelUninstall.sh", kMarkerLine);
  g.env->Fail("read " + fifo, "read " + fifo + ": not a regular file");
  EXPECT_EQ(
      UninstallOstrel(g.manager(), TaskFor("")).Text(),
      "error occurred while uninstalling Ostrel, error: read " + fifo + ": not a regular file");
  for (ManagerFixture* fixture : {&f, &g}) {
    EXPECT_TRUE(fixture->env->Calls("run ").empty());
    EXPECT_TRUE(fixture->dc->sent.empty());
  }
}

// No script is put in the install directory, and that is what selects the web post. The ID must be
// sent before the copies are emptied, because the request body carries it.
TEST(UninstallWebPostTest, MarksTheIdAndEmptiesBothCopies) {
  ManagerFixture f;
  f.Put("temp/OstrelMobile.ini", LegacyIni("123"));
  f.Put("temp/OstrelMobile.ini.backup", LegacyIni("123"));
  f.dc->Refuse("http://primary", "ErrClientOffline : connection refused");
  // The body has no meaning for this post: any answer with status 200 counts as taken, even 5000
  // 'w's.
  f.dc->Answer("http://secondary", 200, std::string(5000, 'w'));
  auto proxy = std::make_shared<ProxySetting>(ProxySetting{"10.0.0.1", 3128, "u", "p", "http"});
  ASSERT_FALSE(UninstallOstrel(f.manager(), TaskFor("", proxy)));
  ASSERT_EQ(f.dc->sent.size(), 2u);
  EXPECT_EQ(f.dc->sent[1].url, "http://secondary/tfr_wpagentuninstallpid.asp");
  EXPECT_EQ(f.dc->sent[1].method, "POST");
  EXPECT_EQ(f.dc->sent[1].proxy, proxy.get());
  EXPECT_TRUE(
      f.capture.Contains("ErrFailedToProcess failed to reach url - "
                         "http://primary/tfr_wpagentuninstallpid.asp: "
                         "ErrClientOffline : connection refused"));
  // The dates put the day first, so 05/03/2024 is 5 March, and they carry "PM" behind a 24-hour
  // time. The sysid element stays empty because the uninstall code does not fill that field.
  const std::regex document(
      "<wpagentuninstallpid>\n <regid>123</regid>\n <pid>UninstallAgent</pid>\n"
      " <sysid></sysid>\n <lrdtime>05/03/2024 17:30:12 PM</lrdtime>\n"
      " <nrdtime>05/03/2024 17:30:12 PM</nrdtime>\n <lrstatus>SUCCESS</lrstatus>\n"
      " <desc>Marking RegID Uninstalled from pavlet-plugin</desc>\n</wpagentuninstallpid>");
  // regex_match needs the whole body to fit, so extra text before or after the document fails too.
  EXPECT_TRUE(std::regex_match(f.dc->sent[1].body, document)) << f.dc->sent[1].body;
  // Logged as errors quote it: one answer must not flush the log.
  EXPECT_TRUE(
      f.capture.Contains("Response content: " + std::string(4096, 'w') + "... (5000 bytes)\n"));
  // Comparing the whole file shows that the rest of the INI content outlives the removal of the
  // ID.
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni(""));
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini.backup"), LegacyIni(""));
}

// Without copies there is no ID to send, so the call fails although the primary would answer 200.
// With status 404 the post was not taken.
TEST(UninstallWebPostTest, Failures) {
  struct Case {
    std::string name;
    bool working, backup;
    int status;
    std::string want;
  } cases[] = {
      {"no copies", false, false, 200, "cannot retrieve regid details as legacy files not found"},
      {"status", true, true, 404, "ERROR: Status: 404 , Response Body: gone, err <nil>"},
  };
  for (const auto& c : cases) {
    ManagerFixture f;
    if (c.working) f.Put("temp/OstrelMobile.ini", LegacyIni("5"));
    if (c.backup) f.Put("temp/OstrelMobile.ini.backup", LegacyIni("5"));
    f.dc->Answer("http://primary", c.status, "gone");
    EXPECT_EQ(UninstallOstrel(f.manager(), TaskFor("")).Text(), c.want) << c.name;
    if (c.working) {
      // The ID must outlive a refused post, so that a later uninstall can still find it and mark
      // it.
      EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni("5")) << c.name;
    }
    // Logged by UninstallOstrel itself, so both kinds of failure leave this line.
    EXPECT_TRUE(f.capture.Contains("ErrFailedToProcess failed to delete RegID via WebPost"))
        << c.name;
  }
}

TEST(UninstallWebPostTest, MissingBackupIsSkipped) {
  ManagerFixture f;
  f.Put("temp/OstrelMobile.ini", LegacyIni("5"));
  // An empty body with status 200 is accepted as well.
  f.dc->Answer("http://primary", 200, "");
  EXPECT_FALSE(UninstallOstrel(f.manager(), TaskFor("")));
  EXPECT_EQ(f.Read("temp/OstrelMobile.ini"), LegacyIni(""));
  // Emptying the ID must not create a backup that was not there before.
  EXPECT_FALSE(f.Exists("temp/OstrelMobile.ini.backup"));
}

}  // namespace
}  // namespace pavlet
