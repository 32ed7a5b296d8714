// One table of cases for both environments: the machine itself in a temporary folder, and the
// in-memory fake the manager's tests use. Where the table holds, a test over the fake says what
// the real plug-in would do.
#include "env/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>

#include "env/real_env.h"
#include "fakes/fake_env.h"
#include "fakes/temp_dir.h"

namespace pavlet {
namespace {

constexpr uid_t kNobody = 65534;

// What a case may arrange, on either side.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual Env& env() = 0;
  virtual std::string Path(const std::string& name) const = 0;
  virtual void Put(const std::string& name, const std::string& data, unsigned mode) = 0;
  virtual unsigned Mode(const std::string& name) const = 0;
  // The file belongs to another user from now on.
  virtual void GiveAway(const std::string& name) = 0;
};

class RealMachine final : public Machine {
 public:
  Env& env() override { return *env_; }
  std::string Path(const std::string& name) const override { return dir_.Path(name); }
  void Put(const std::string& name, const std::string& data, unsigned mode) override {
    const std::string path = dir_.Write(name, data);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  unsigned Mode(const std::string& name) const override {
    struct stat info {};
    return stat(Path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  void GiveAway(const std::string& name) override {
    ASSERT_EQ(chown(Path(name).c_str(), kNobody, 0), 0);
  }

 private:
  TempDir dir_;
  std::unique_ptr<Env> env_ = NewRealEnv();
};

class FakeMachine final : public Machine {
 public:
  Env& env() override { return env_; }
  std::string Path(const std::string& name) const override { return "/fake/" + name; }
  void Put(const std::string& name, const std::string& data, unsigned mode) override {
    env_.Put(Path(name), data, mode);
  }
  unsigned Mode(const std::string& name) const override { return env_.Mode(Path(name)); }
  void GiveAway(const std::string& name) override {
    env_.MakeUnsafe(Path(name), "owned by uid 65534");
  }

 private:
  FakeEnv env_;
};

struct Case {
  const char* name;
  // Arranges, acts and returns what happened as text, to be the same on both machines; "$" in
  // the text stands for the machine's folder.
  std::string (*run)(Machine&);
  std::string want;
};

std::string Text(const Error& err) { return err ? err.Text() : "ok"; }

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
       const std::string read = m.env().ReadFile(m.Path("a.ini")).value_or("?");
       return written + "; " + read + std::to_string(m.Mode("a.ini"));
     },
     "ok; x=1\n420"},
    {"a rewrite keeps a tightened mode",
     [](Machine& m) {
       m.Put("a.ini", "old", 0640);
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "new", 0644));
       return written + " " + std::to_string(m.Mode("a.ini"));
     },
     "ok 416"},
    {"a private write tightens an open file",
     [](Machine& m) {
       m.Put("a.ini", "old", 0644);
       const std::string written = Text(m.env().WriteFile(m.Path("a.ini"), "secret", 0600));
       return written + " " + std::to_string(m.Mode("a.ini"));
     },
     "ok 384"},
    {"a copy of a private file is private",
     [](Machine& m) {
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
     "unsafe path $/a.ini: owned by uid 65534; unsafe path $/a.ini: owned by uid 65534"},
    {"a program that is not there",
     [](Machine& m) { return RunFailure(m.env().RunCommand(m.Path("tool"), {}, false)).Text(); },
     "fork/exec $/tool: no such file or directory"},
};

std::string Expected(const Case& c, Machine& m) {
  std::string want = c.want;
  const std::string folder = m.Path("");
  for (std::size_t at; (at = want.find('$')) != std::string::npos;) {
    want.replace(at, 1, folder.substr(0, folder.size() - 1));
  }
  return want;
}

TEST(EnvContractTest, TheFakeBehavesLikeTheMachine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  for (const Case& c : kCases) {
    RealMachine real;
    FakeMachine fake;
    EXPECT_EQ(c.run(real), Expected(c, real)) << "real: " << c.name;
    EXPECT_EQ(c.run(fake), Expected(c, fake)) << "fake: " << c.name;
  }
}

// A real wait of zero or less sleeps nothing; any other adds up to exactly the count.
TEST(SleepTest, PlansAddUpAndNonPositiveWaitsNone) {
  for (std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(PlanSleep(seconds), SleepPlan{}) << seconds;
  }
  for (std::int64_t seconds :
       {std::int64_t{3}, 2 * kSleepSlice + 1, std::numeric_limits<std::int64_t>::max()}) {
    const SleepPlan plan = PlanSleep(seconds);
    EXPECT_EQ(plan.whole_slices * kSleepSlice + plan.rest, seconds) << seconds;
    EXPECT_LT(plan.rest, kSleepSlice) << seconds;
  }
}

}  // namespace
}  // namespace pavlet
