// An Env in memory: files in a map, programs answered by the test, a clock that moves only when
// the code sleeps, and a fixed machine. It records each call that reads, changes or runs
// something, in order, and fails a call on request. It refuses what the real environment
// refuses (env_test.cc holds the two to one table): a file that is not regular or is over the
// state file limit, and any path at or below one that another user could have changed.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "env/env.h"

namespace pavlet {

class FakeEnv final : public Env {
 public:
  FakeEnv() = default;
  ~FakeEnv() override;
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

  // Files, by their full path.
  void Put(const std::string& path, std::string data, unsigned mode = 0644);
  // Something at `path` that is not a regular file: a folder or a named pipe.
  void PutFolder(const std::string& path) {
    files_[path] = File{"", 0755, Kind::kFolder, now, 0, {}};
  }
  void PutPipe(const std::string& path) { files_[path] = File{"", 0644, Kind::kPipe, now, 0, {}}; }
  bool Has(const std::string& path) const { return files_.count(path) != 0; }
  // The file's content; "" when it is missing.
  std::string Get(const std::string& path) const;
  unsigned Mode(const std::string& path) const;
  // The file's group (0 unless set), and the named entries of its access list as the machine's
  // short text shows them, numeric and comma-separated ("u:65534:r--"; "" for none). A rewrite or
  // copy over the file keeps both; a new file gets group 0 and no list.
  void SetGroup(const std::string& path, unsigned group) { files_[path].group = group; }
  void SetMode(const std::string& path, unsigned mode) { files_[path].mode = mode; }
  unsigned Group(const std::string& path) const;
  void SetAccessList(const std::string& path, std::string named) {
    files_[path].access_list = std::move(named);
  }
  std::string AccessList(const std::string& path) const;
  void Remove(const std::string& path) { files_.erase(path); }
  // The path's status cannot be queried (as below a folder that cannot be searched).
  void MakeUnknown(const std::string& path) { unknown_.insert(path); }
  // Another user could have changed the path (a folder: every path below it too): every read,
  // write, copy, trust check and run of it fails with "unsafe path <path>: <reason>", as the real
  // environment's own checks do. The call is still recorded.
  void MakeUnsafe(const std::string& path, std::string reason) {
    unsafe_[path] = std::move(reason);
  }

  // After the first `skip` calls recorded as `call` (see `calls`), the next `times` fail with
  // `error`; -1: every one. A failure asked for that never happened fails the test when the
  // environment goes: a mistyped call string must not pass silently.
  void Fail(const std::string& call, std::string error, int times = -1, int skip = 0);
  // Every call recorded as `call` throws std::runtime_error(`what`), as a fault deep below would.
  void Throw(const std::string& call, std::string what);
  // What running `command` ("program arg ...") does: it may change files, fail or write output.
  // A command nobody scripted fails as a program that is not there does ("fork/exec PROGRAM: no
  // such file or directory"); OnRunSucceeds scripts one that succeeds and does nothing else. Output
  // a run does not capture is dropped.
  using Program = std::function<Result<CommandOutput>()>;
  void OnRun(const std::string& command, Program program) { programs_[command] = program; }
  void OnRunSucceeds(const std::string& command) {
    OnRun(command, [] { return Ended(Error()); });
  }
  // What a scripted program that ran returns: it ended with `failure` (empty: exit status 0).
  static Result<CommandOutput> Ended(Error failure) {
    CommandOutput output;
    output.failure = std::move(failure);
    return output;
  }
  // A scripted program that exited with `status`, having written `output`.
  static Result<CommandOutput> Exited(int status, std::string output = "");

  // Effects are the calls that change the machine ("write", "copy", "run") and those a fake
  // beside this one counts through Effect (a web post to the data centre), in the order asked.
  std::vector<std::string> effects;
  // After `count` more effects the power is cut: every later effect changes nothing and fails
  // with "power cut", until RestorePower.
  void CutPowerAfter(std::size_t count) { power_left_ = effects.size() + count; }
  void RestorePower() { power_left_.reset(); }
  // The effect numbered `index` (its place in `effects`) fails with `error` and changes nothing.
  void FailEffect(std::size_t index, std::string error) {
    failing_effect_ = {index, std::move(error)};
  }
  // Counts `call` as an effect: its error when the power is cut or the effect is to fail.
  Error Effect(const std::string& call);

  // "stat P", "read P" (a secret file too), "write P", "copy FROM TO", "chdir P", "trust P",
  // "run PROGRAM ARG...", "getenv NAME", "sleep N", in the order they happened. A sleep moves
  // both clocks on by its seconds.
  std::vector<std::string> calls;
  // The calls that begin with `prefix`, the prefix taken off.
  std::vector<std::string> Calls(const std::string& prefix) const;

  // The process's environment variables.
  std::map<std::string, std::string> variables;
  Time now{1700000000, 0, 0};
  Time now_local{1709659812, 0, 0};
  SystemInfo system{"box", "Debian GNU/Linux 12", "\"12\"", ""};

  FileState StatFile(const std::string& path) override;
  // A file's time is the fake clock's when it was put, written or copied there.
  Result<Time> ModifiedTime(const std::string& path) override;
  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, const std::string& data, unsigned mode) override;
  Error CopyFile(const std::string& source, const std::string& destination) override;
  Result<std::string> ChangeDirectory(const std::string& path) override;
  // A secret file with group or other bits is refused as the real environment refuses it.
  Result<std::string> ReadSecretFile(const std::string& path, std::size_t max_bytes) override;
  Error CheckTrusted(const std::string& path) override;
  std::string Variable(const std::string& name) override;
  Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args,
                                   bool capture) override;
  Time Now() override { return now; }
  Time NowLocal() override { return now_local; }
  void Sleep(std::int64_t seconds) override;
  SystemInfo GetSystemInfo() override { return system; }

 private:
  enum class Kind { kRegular, kFolder, kPipe };
  struct File {
    std::string data;
    unsigned mode = 0644;
    Kind kind = Kind::kRegular;
    Time modified{};
    unsigned group = 0;
    std::string access_list;
  };
  // Replaces the content of `path` as the real replacement does: an existing file keeps its
  // mode (less the other bits when `mode` has none), group and list, and is refused when the
  // trust rule refuses it; a new one gets `mode`.
  Error Replace(const std::string& path, std::string data, unsigned mode);
  // The content of a state file at `path` as the real reader gives it, or its refusal.
  Result<std::string> StateFile(const std::string& path) const;
  struct Failure {
    std::string error;
    int times = -1;
    int skip = 0;
    bool raise = false;
    bool happened = false;
  };
  // Records `call` and returns the failure asked for it, or the refusal of an unsafe path among
  // `paths`, if any.
  Error Record(std::string call, std::initializer_list<std::string> paths = {});

  std::map<std::string, File> files_;
  std::set<std::string> unknown_;
  std::map<std::string, std::string> unsafe_;
  std::map<std::string, Failure> failures_;
  std::map<std::string, Program> programs_;
  std::optional<std::size_t> power_left_;
  std::optional<std::pair<std::size_t, std::string>> failing_effect_;
};

}  // namespace pavlet
