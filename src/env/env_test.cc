// One table of cases for both environments: the machine itself in a temporary folder, and the
// in-memory fake the manager's tests use. Where the table holds, a test over the fake says what
// the real plug-in would do.
#include "env/env.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <utility>

#include "common/strings.h"
#include "common/trust.h"
#include "env/real_env.h"
#include "fakes/cannot_run.h"
#include "fakes/fake_env.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

// Stands for a foreign user and, in SetGroup, a foreign group as well. The expected texts and
// FakeMachine::GiveAway spell the number out as 65534, so all of them must change together.
constexpr uid_t kNobody = 65534;

// Programs the cases run; both machines give every program a time limit of one second.
enum class Program {
  kWritesAndExits3,  // writes "out" to standard output, then exits with status 3
  kHangs,            // writes "early", then never ends on its own
};

// What a case may arrange, on either side.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual Env& env() = 0;
  // Path("") must give the machine's folder with one separator at its end, since Expected cuts off
  // exactly one character to get the text for "$".
  virtual std::string Path(const std::string& name) const = 0;
  // Putting a name that is already there replaces its data and sets its mode again; the secret
  // file case relies on this to turn a 0600 key into a 0640 one.
  virtual void Put(const std::string& name, const std::string& data, unsigned mode) = 0;
  virtual unsigned Mode(const std::string& name) const = 0;
  // The file belongs to another user from now on.
  virtual void GiveAway(const std::string& name) = 0;
  // The file's group, and the named entries of its access list in the short numeric text
  // ("u:65534:r--", comma-separated; "" for none).
  virtual void SetGroup(const std::string& name, unsigned group) = 0;
  virtual unsigned Group(const std::string& name) const = 0;
  // Adds an entry for user `uid` with `permissions` ("r--") to the file's access list; its mask
  // (the group bits) grows to let them through.
  virtual void Grant(const std::string& name, unsigned uid, const std::string& permissions) = 0;
  virtual std::string AccessList(const std::string& name) const = 0;
  // A program at Path(name), run with no arguments.
  virtual void Install(const std::string& name, Program program) = 0;
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  // A named pipe at Path(name), and a folder.
  virtual void PutPipe(const std::string& name) = 0;
  virtual void PutFolder(const std::string& name) = 0;
  // The folder can be written by anyone from now on.
  virtual void OpenToAll(const std::string& name) = 0;
};

// Arranges each case with plain system calls on a temporary folder, so the real Env finds true
// owners, modes and access lists. The arranging methods return void because gtest's ASSERT macros
// need that; a failed one leaves only the method, and the case goes on to its comparison.
class RealMachine final : public Machine {
 public:
  Env& env() override { return *env_; }
  std::string Path(const std::string& name) const override { return dir_.Path(name); }
  void Put(const std::string& name, const std::string& data, unsigned mode) override {
    const std::string path = dir_.Write(name, data);
    // chmod sets the bits exactly, whatever the process's umask; the cases compare whole modes.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  unsigned Mode(const std::string& name) const override {
    struct stat info{};
    // The mask drops the file type bits and keeps permissions plus the set-id and sticky bits. A
    // file that cannot be queried reads as 0. When the file has an access list with a mask, the
    // group bits here are that mask.
    return stat(Path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  void GiveAway(const std::string& name) override {
    // The group becomes 0 together with the owner, so what a check can object to is the owner, as
    // "owned by uid 65534" expects. Giving a file away takes root, hence needs_root on the cases
    // that call this.
    ASSERT_EQ(chown(Path(name).c_str(), kNobody, 0), 0);
  }
  void SetGroup(const std::string& name, unsigned group) override {
    // An owner of -1 tells chown to leave the owner as it is.
    ASSERT_EQ(chown(Path(name).c_str(), static_cast<uid_t>(-1), group), 0);
  }
  unsigned Group(const std::string& name) const override {
    struct stat info{};
    return stat(Path(name).c_str(), &info) == 0 ? info.st_gid : 0;
  }
  void Grant(const std::string& name, unsigned uid, const std::string& permissions) override {
    // The list is written whole, so the owner, group and other entries are rebuilt from the
    // present mode. With mode 0640 and "r--" for 65534 the text is
    // "u::rw-,g::r--,o::---,u:65534:r--,m::r--", and the mode still reads 0640; with "rw-" the
    // mask becomes rw- and the mode reads 0660.
    const unsigned mode = Mode(name);
    // Read is 4 and write is 2 within one group of three bits, the scale that mode >> 3 is brought
    // to for the mask.
    const unsigned granted = (permissions[0] == 'r' ? 4 : 0) | (permissions[1] == 'w' ? 2 : 0);
    const std::string text = "u::" + Bits(mode >> 6) + ",g::" + Bits(mode >> 3) +
                             ",o::" + Bits(mode) + ",u:" + std::to_string(uid) + ":" + permissions +
                             ",m::" + Bits((mode >> 3) | granted);
    acl_t list = acl_from_text(text.c_str());
    ASSERT_NE(list, nullptr) << text;
    const int set = acl_set_file(Path(name).c_str(), ACL_TYPE_ACCESS, list);
    // Freed before the result is asserted, because a failing ASSERT returns at once and would leak
    // the list.
    acl_free(list);
    ASSERT_EQ(set, 0) << errno;
  }
  std::string AccessList(const std::string& name) const override {
    acl_t list = acl_get_file(Path(name).c_str(), ACL_TYPE_ACCESS);
    // "?" marks a list that could not be read, which a comparison can tell from "", a file with no
    // named entries.
    if (list == nullptr) return "?";
    // Short tags and numeric IDs give "u:65534:r--" whether or not the machine has a name for that
    // user, the same form the fake stores.
    char* text = acl_to_any_text(list, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const std::string all = text == nullptr ? "?" : text;
    acl_free(text);
    acl_free(list);
    std::string named;  // the entries with a user or group of their own
    for (const std::string& entry : SplitOn(all, ',')) {
      // Keeps entries with a qualifier between the first two colons: "u:65534:r--" stays, while
      // "u::rw-", "g::r--" and "m::r--" have a colon at index 2 and go. The test for 'o' also
      // covers an other entry written with a single colon. The size is tested first so that index
      // 2 exists.
      if (entry.size() > 2 && entry[1] == ':' && entry[2] != ':' && entry[0] != 'o') {
        named += (named.empty() ? "" : ",") + entry;
      }
    }
    return named;
  }
  // Whether this file system keeps access lists.
  static bool HasAccessLists() {
    TempDir dir;
    // The named user entry is more than mode bits can express, so setting this list succeeds only
    // where the file system really stores access lists.
    acl_t list = acl_from_text("u::rw-,g::r--,o::---,u:65534:r--,m::r--");
    const int set = acl_set_file(dir.Write("probe", "").c_str(), ACL_TYPE_ACCESS, list);
    acl_free(list);
    return set == 0;
  }
  void Install(const std::string& name, Program program) override {
    // The hanging script writes its line first, so there is output to keep when the limit of one
    // second strikes, long before the 30 seconds are over. With exec, sleep takes over the shell's
    // own process instead of running as a child that could outlive it.
    Put(name,
        program == Program::kHangs ? "#!/bin/bash\necho early\nexec sleep 30\n"
                                   : "#!/bin/bash\necho out\nexit 3\n",
        0755);
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    variables_.Set(name, value);
  }
  void PutPipe(const std::string& name) override { ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0); }
  void PutFolder(const std::string& name) override {
    // The umask can only take bits away from 0755, so a new folder is not writable by others until
    // OpenToAll is called.
    ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0);
  }
  void OpenToAll(const std::string& name) override {
    // Uses chmod on the existing folder because a mode given to mkdir would be cut by the umask.
    ASSERT_EQ(chmod(Path(name).c_str(), 0777), 0);
  }

 private:
  // Looks at the low three bits only, so callers shift without masking: for 0640, mode >> 3 is
  // 064, whose low digit 4 gives "r--".
  static std::string Bits(unsigned bits) {
    return std::string((bits & 4) != 0 ? "r" : "-") + ((bits & 2) != 0 ? "w" : "-") +
           ((bits & 1) != 0 ? "x" : "-");
  }

  // Members are destroyed in reverse order, so the environment goes before the variables and the
  // folder it worked with.
  TempDir dir_;
  ScopedEnv variables_;
  // The limit of one second is part of the expected text "timed out after 1 s".
  std::unique_ptr<Env> env_ = NewRealEnv(/*command_timeout_seconds=*/1);
};

// Gives the same arrangements by setting the state of an in-memory FakeEnv. Nothing is worked out
// from owners here: what makes a path unsafe is handed over as the very reason text that the real
// checks are expected to produce.
class FakeMachine final : public Machine {
 public:
  Env& env() override { return env_; }
  std::string Path(const std::string& name) const override { return "/fake/" + name; }
  void Put(const std::string& name, const std::string& data, unsigned mode) override {
    env_.Put(Path(name), data, mode);
  }
  unsigned Mode(const std::string& name) const override { return env_.Mode(Path(name)); }
  void GiveAway(const std::string& name) override {
    // The reason must equal what the real environment says after "unsafe path P: ", or the two
    // sides of a case part.
    env_.MakeUnsafe(Path(name), "owned by uid 65534");
  }
  void SetGroup(const std::string& name, unsigned group) override {
    env_.SetGroup(Path(name), group);
  }
  unsigned Group(const std::string& name) const override { return env_.Group(Path(name)); }
  void Grant(const std::string& name, unsigned uid, const std::string& permissions) override {
    const std::string path = Path(name);
    // The same read and write bits as in RealMachine::Grant, but already in the group position of
    // the mode: "rw-" gives 060, which turns 0640 into 0660.
    const unsigned granted =
        (permissions[0] == 'r' ? 040u : 0u) | (permissions[1] == 'w' ? 020u : 0u);
    // Earlier entries stay and the new one follows after a comma, in the form
    // RealMachine::AccessList returns.
    const std::string before = env_.AccessList(path);
    env_.SetAccessList(path, (before.empty() ? "" : before + ",") + "u:" + std::to_string(uid) +
                                 ":" + permissions);
    env_.SetMode(path, env_.Mode(path) | granted);  // the list's mask
  }
  std::string AccessList(const std::string& name) const override {
    return env_.AccessList(Path(name));
  }
  // A scripted program returns what the real one leaves behind; the texts its failures use are
  // the ones the cases hold the real environment to.
  void Install(const std::string& name, Program program) override {
    const bool hangs = program == Program::kHangs;
    // The flag is captured by value because the function runs later, after Install has returned.
    // It fills in the output whether or not the caller captures it, so the empty output that an
    // uncaptured run must show has to come from FakeEnv.
    env_.OnRun(Path(name), [hangs] {
      CommandOutput ended;
      ended.output = hangs ? "early\n" : "out\n";
      ended.failure = Error::New(hangs ? "timed out after 1 s" : "exit status 3");
      // A fresh CommandOutput has exit status 0, so the timed-out program must clear it
      // explicitly. The 3 is wrapped in an optional because nullopt and a plain int have no common
      // type for the conditional.
      ended.exit_status = hangs ? std::nullopt : std::optional<int>(3);
      return Result<CommandOutput>(std::move(ended));
    });
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    env_.variables[name] = value;
  }
  void PutPipe(const std::string& name) override { env_.PutPipe(Path(name)); }
  void PutFolder(const std::string& name) override { env_.PutFolder(Path(name)); }
  void OpenToAll(const std::string& name) override {
    env_.MakeUnsafe(Path(name), "writable by others");
  }

 private:
  FakeEnv env_;
};

// One row of the contract. The two flags hold back only the run on the real machine; the fake runs
// every row.
struct Case {
  const char* name;
  // Arranges, acts and returns what happened as text, to be the same on both machines; "$" in
  // the text stands for the machine's folder.
  std::string (*run)(Machine&);
  // One text serves both machines, so a row cannot excuse a difference between them.
  std::string want;
  bool needs_root = false;  // to give files to another user, or to have group 0's files
  bool needs_access_lists = false;
};

std::string Text(const Error& err) { return err ? err.Text() : "ok"; }

// A file's mode (in decimal), group and named access-list entries.
std::string Kept(Machine& m, const std::string& name) {
  // Mode 0640 with group 65534 and one entry reads "416 65534 [u:65534:r--]".
  return std::to_string(m.Mode(name)) + " " + std::to_string(m.Group(name)) + " [" +
         m.AccessList(name) + "]";
}

// Modes appear in decimal: 420 is 0644, 416 is 0640 and 384 is 0600. Where one call depends on
// another, its result is stored in a local first, since C++ does not fix the order in which the
// operands of + are evaluated.
const Case kCases[] = {
    {"a missing file",
     [](Machine& m) {
       const bool missing = m.env().StatFile(m.Path("none")) == FileState::kMissing;
       const std::string read = m.env().ReadFile(m.Path("none")).err().Text();
       return std::string(missing ? "missing; " : "there; ") + read;
     },
     "missing; open $/none: no such file or directory"},
    {"a file written new, then read",
     [](Machine& m) {
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "x=1\n", 0644));
       // The "?" turns a failed read into a visible mismatch.
       const std::string read = m.env().ReadFile(m.Path("a.ini")).value_or("?");
       return written + "; " + read + std::to_string(m.Mode("a.ini"));
     },
     "ok; x=1\n420"},
    {"a rewrite keeps a tightened mode",
     [](Machine& m) {
       // The file has 0640 and the write asks for 0644; a result of 416 shows that the existing
       // mode wins.
       m.Put("a.ini", "old", 0640);
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "new", 0644));
       return written + " " + std::to_string(m.Mode("a.ini"));
     },
     "ok 416"},
    {"a private write takes the other bits off an open file",
     [](Machine& m) {
       m.Put("a.ini", "old", 0644);
       // Asking for 0600 removes the other bits only, so 0644 becomes 0640 (416), not 0600 (384):
       // the group keeps its read bit.
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "secret", 0600));
       return written + " " + std::to_string(m.Mode("a.ini"));
     },
     "ok 416"},
    {"a rewrite and a copy keep the file's group, mode and access list",
     [](Machine& m) {
       for (const char* name : {"a.ini", "b.ini"}) {
         m.Put(name, "old", 0640);
         m.SetGroup(name, kNobody);
         m.Grant(name, kNobody, "r--");
       }
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "new", 0644));
       // The copy comes after the write, so "new" in b.ini shows that it took the rewritten text,
       // while b.ini's own group and access list stay.
       const std::string copied = Text(m.env().CopyFile(m.Path("a.ini"), m.Path("b.ini")));
       return written + " " + Kept(m, "a.ini") + "; " + copied + " " + Kept(m, "b.ini") + " " +
              m.env().ReadFile(m.Path("b.ini")).value_or("?");
     },
     "ok 416 65534 [u:65534:r--]; ok 416 65534 [u:65534:r--] new", true, true},
    {"a file that holds a secret keeps its group and loses only the other bits",
     [](Machine& m) {
       m.Put("a.ini", "old", 0644);
       m.SetGroup("a.ini", kNobody);
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "secret", 0600));
       m.Put("private.ini", "secret", 0600);
       m.Put("b.ini", "old", 0644);
       m.SetGroup("b.ini", kNobody);
       // The source's 0600 has no other bits, so the copy acts like a private write: b.ini goes
       // from 0644 to 0640 and keeps its group.
       const std::string copied = Text(m.env().CopyFile(m.Path("private.ini"), m.Path("b.ini")));
       return written + " " + Kept(m, "a.ini") + "; " + copied + " " + Kept(m, "b.ini");
     },
     "ok 416 65534 []; ok 416 65534 []", true},
    {"a file others could write is not replaced",
     [](Machine& m) {
       m.Put("group.ini", "old", 0660);
       m.SetGroup("group.ini", kNobody);
       m.Put("listed.ini", "old", 0640);
       // The entry raises the mask, so the mode now shows group write as well; the refusal must
       // still name the access list.
       m.Grant("listed.ini", kNobody, "rw-");
       // In 0646 the group can only read but others can write, so the reason has to be "writable
       // by others". The write below asks for 0600, which would take those bits off, and is
       // refused all the same.
       m.Put("open.ini", "old", 0646);
       m.Put("private.ini", "secret", 0600);
       return Text(m.env().WriteFile(m.Path("group.ini"), "new", 0644)) + "; " +
              Text(m.env().CopyFile(m.Path("private.ini"), m.Path("listed.ini"))) + "; " +
              Text(m.env().WriteFile(m.Path("open.ini"), "new", 0600));
     },
     "unsafe path $/group.ini: writable by group 65534; "
     "unsafe path $/listed.ini: writable through an access list; "
     "unsafe path $/open.ini: writable by others",
     true, true},
    {"a copy of a private file is private",
     [](Machine& m) {
       // Here the destination does not exist, so it gets its mode from the source: 0600, shown as
       // 384.
       m.Put("a.ini", "secret", 0600);
       const std::string copied = Text(m.env().CopyFile(m.Path("a.ini"), m.Path("b.ini")));
       const std::string read = m.env().ReadFile(m.Path("b.ini")).value_or("?");
       return copied + " " + read + " " + std::to_string(m.Mode("b.ini"));
     },
     "ok secret 384"},
    {"a copy of a missing file",
     [](Machine& m) { return Text(m.env().CopyFile(m.Path("none"), m.Path("b.ini"))); },
     "open $/none: no such file or directory"},
    {"a file of another user is neither read nor replaced",
     [](Machine& m) {
       m.Put("a.ini", "planted", 0644);
       m.GiveAway("a.ini");
       const std::string read = m.env().ReadFile(m.Path("a.ini")).err().Text();
       return read + "; " + Text(m.env().WriteFile(m.Path("a.ini"), "x", 0644));
     },
     "unsafe path $/a.ini: owned by uid 65534; unsafe path $/a.ini: owned by uid 65534", true},
    {"what is not a regular file is not read",
     [](Machine& m) {
       // Nothing writes to this pipe, and an ordinary blocking open for reading would wait for a
       // writer; the case also shows that the refusal comes without such a wait.
       m.PutPipe("pipe");
       m.PutFolder("folder");
       return m.env().ReadFile(m.Path("pipe")).err().Text() + "; " +
              m.env().ReadFile(m.Path("folder")).err().Text() + "; " +
              Text(m.env().CopyFile(m.Path("pipe"), m.Path("b.ini")));
     },
     "read $/pipe: not a regular file; read $/folder: is a directory; "
     "read $/pipe: not a regular file"},
    {"a file over the state file limit is neither read nor copied",
     [](Machine& m) {
       // One byte past the limit, 1048577 in all, the smallest size that must be refused.
       m.Put("big.ini", std::string(kMaxStateFileBytes + 1, 'x'), 0644);
       return m.env().ReadFile(m.Path("big.ini")).err().Text() + "; " +
              Text(m.env().CopyFile(m.Path("big.ini"), m.Path("b.ini")));
     },
     "read $/big.ini: larger than 1048576 bytes; read $/big.ini: larger than 1048576 bytes"},
    {"nothing below a folder others can write is read, written or run",
     [](Machine& m) {
       m.PutFolder("open");
       m.Put("open/a.ini", "planted", 0644);
       m.Install("open/tool", Program::kWritesAndExits3);
       // The folder is opened last, when its contents are in place. The files themselves have
       // modes that pass, so the refusals must name the folder, even for b.ini, which does not
       // exist yet.
       m.OpenToAll("open");
       return m.env().ReadFile(m.Path("open/a.ini")).err().Text() + "; " +
              Text(m.env().WriteFile(m.Path("open/b.ini"), "x", 0644)) + "; " +
              RunFailure(m.env().RunCommand(m.Path("open/tool"), {}, true)).Text();
     },
     "unsafe path $/open: writable by others; unsafe path $/open: writable by others; "
     "unsafe path $/open: writable by others"},
    {"a sleep moves the clock by its seconds",
     [](Machine& m) {
       const Time before = m.env().Now();
       m.env().Sleep(0);
       m.env().Sleep(1);
       const std::int64_t moved = m.env().Now().seconds - before.seconds;
       // Now counts whole seconds, so a wait of one second that starts late in a second can cross
       // two boundaries: both 1 and 2 are right. A different count is printed to show in the
       // failure.
       return std::string(moved >= 1 && moved <= 2 ? "moved" : "moved " + std::to_string(moved));
     },
     "moved"},
    {"a program that is not there",
     [](Machine& m) { return RunFailure(m.env().RunCommand(m.Path("tool"), {}, false)).Text(); },
     "fork/exec $/tool: no such file or directory"},
    {"a program's exit status, with and without its output",
     [](Machine& m) {
       m.Install("tool", Program::kWritesAndExits3);
       // Exit status 3 still makes an ok result, since the program did start; the failure is
       // inside the output, and RunFailure brings it out.
       const Result<CommandOutput> captured = m.env().RunCommand(m.Path("tool"), {}, true);
       const Result<CommandOutput> discarded = m.env().RunCommand(m.Path("tool"), {}, false);
       if (!captured.ok() || !discarded.ok()) return std::string("did not start");
       return captured.value().output + RunFailure(captured).Text() + " (" +
              std::to_string(captured.value().exit_status.value_or(-1)) + "); [" +
              discarded.value().output + "] " + RunFailure(discarded).Text();
     },
     "out\nexit status 3 (3); [] exit status 3"},
    {"a program past its time limit keeps what it wrote and has no exit status",
     [](Machine& m) {
       m.Install("tool", Program::kHangs);
       const Result<CommandOutput> run = m.env().RunCommand(m.Path("tool"), {}, true);
       if (!run.ok()) return RunFailure(run).Text();
       // " exited" would appear if a status were set, so its absence from the expected text checks
       // that a program ended by its limit reports none.
       return run.value().output + RunFailure(run).Text() +
              (run.value().exit_status ? " exited" : "");
     },
     "early\ntimed out after 1 s"},
    {"a file's time of change, and a missing file's",
     [](Machine& m) {
       const Time before = m.env().Now();
       m.Put("a.ini", "x", 0644);
       const Result<Time> changed = m.env().ModifiedTime(m.Path("a.ini"));
       // A file's time stamp and Now can come from clocks of different fineness, so a second is
       // allowed on either side.
       const bool recent = changed.ok() && changed.value().seconds >= before.seconds - 1 &&
                           changed.value().seconds <= m.env().Now().seconds + 1;
       return std::string(recent ? "recent; " : "not recent; ") +
              m.env().ModifiedTime(m.Path("none")).err().Text();
     },
     "recent; stat $/none: no such file or directory"},
    {"a program of another user does not run",
     [](Machine& m) {
       m.Install("tool", Program::kWritesAndExits3);
       // Comes after Install, which writes the program anew and sets its mode.
       m.GiveAway("tool");
       return RunFailure(m.env().RunCommand(m.Path("tool"), {}, true)).Text();
     },
     "unsafe path $/tool: owned by uid 65534", true},
    {"a secret file is read only when private and small enough",
     [](Machine& m) {
       m.Put("key", "0123456789", 0600);
       // The key is 10 bytes long, so a limit of 10 just admits it and a limit of 4 does not.
       const std::string small = m.env().ReadSecretFile(m.Path("key"), 10).value_or("?");
       const std::string large = m.env().ReadSecretFile(m.Path("key"), 4).err().Text();
       // Group read alone is enough for a refusal. The text names group 0, the group a file made
       // by root gets here, which is why the case needs root.
       m.Put("key", "0123456789", 0640);
       const std::string open = m.env().ReadSecretFile(m.Path("key"), 10).err().Text();
       return small + "; " + large + "; " + open;
     },
     "0123456789; read $/key: larger than 4 bytes; unsafe path $/key: readable by group 0", true},
    {"variables of the process",
     [](Machine& m) {
       m.SetVariable("PAVLET_CONTRACT_SET", "on");
       // The semicolons make the empty value of the unset variable visible: "on;;".
       return m.env().Variable("PAVLET_CONTRACT_SET") + ";" +
              m.env().Variable("PAVLET_CONTRACT_UNSET") + ";";
     },
     "on;;"},
};

std::string Expected(const Case& c, Machine& m) {
  std::string want = c.want;
  const std::string folder = m.Path("");
  // Each "$" becomes the folder without its final separator: on the fake, "open $/none" turns into
  // "open /fake/none". The search starts from the beginning each time, so the folder's own path
  // must not contain "$".
  for (std::size_t at; (at = want.find('$')) != std::string::npos;) {
    want.replace(at, 1, folder.substr(0, folder.size() - 1));
  }
  return want;
}

TEST(EnvContractTest, TheFakeBehavesLikeTheMachine) {
  const bool root = geteuid() == 0;
  const bool access_lists = RealMachine::HasAccessLists();
  for (const Case& c : kCases) {
    // Both machines are new for each case, so names such as a.ini can be used again without
    // leftovers.
    FakeMachine fake;
    EXPECT_EQ(c.run(fake), Expected(c, fake)) << "fake: " << c.name;
    // Stands after the fake's check, so a row that the machine cannot run is still held to its
    // expected text on the fake.
    if ((c.needs_root && !root) || (c.needs_access_lists && !access_lists)) continue;
    RealMachine real;
    EXPECT_EQ(c.run(real), Expected(c, real)) << "real: " << c.name;
  }
  // Reported after the loop, so that the rows that can run have done so.
  if (!root) PAVLET_CANNOT_RUN("the rows that need root did not run on the machine");
  if (!access_lists) PAVLET_CANNOT_RUN("no access lists on this file system");
}

// A real wait of zero or less sleeps nothing; any other adds up to exactly the count.
TEST(SleepTest, PlansAddUpAndNonPositiveWaitsNone) {
  // The smallest 64-bit value is included because it has no positive counterpart, so a plan that
  // negated it would overflow.
  for (std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(PlanSleep(seconds), SleepPlan{}) << seconds;
  }
  // A short wait, two slices and one second, and the largest count there is.
  for (std::int64_t seconds :
       {std::int64_t{3}, 2 * kSleepSlice + 1, std::numeric_limits<std::int64_t>::max()}) {
    const SleepPlan plan = PlanSleep(seconds);
    EXPECT_EQ(plan.whole_slices * kSleepSlice + plan.rest, seconds) << seconds;
    // A remainder below one slice, together with the exact sum, means that no full slice is left
    // in the rest.
    EXPECT_LT(plan.rest, kSleepSlice) << seconds;
  }
}

}  // namespace
}  // namespace pavlet
