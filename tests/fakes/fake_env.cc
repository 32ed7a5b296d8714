/*
 * Simulates a machine for tests, with files, scripted programs and clocks held in maps and fields.
 * Reads, writes, copies, trust checks, folder changes and runs go through Record first, which logs
 * the call, counts effects, refuses unsafe paths and raises scripted failures; the file or program
 * is reached only when it returns no error. Plain reads then end in StateFile and writes in
 * Replace, which apply the rules for the file itself. The destructor reports scripted failures
 * that never came about.
 */
#include "fakes/fake_env.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>

#include "common/format.h"
#include "common/trust.h"

namespace pavlet {

// Overwrites the whole record, so a group or access list set earlier is lost; set those after the
// Put.
void FakeEnv::Put(const std::string& path, std::string data, unsigned mode) {
  files_[path] = File{std::move(data), mode, Kind::kRegular, now, 0, {}};
}

// A nonzero status still gives an ok Result, because the program did run; the failure travels
// inside the output.
Result<CommandOutput> FakeEnv::Exited(int status, std::string output) {
  CommandOutput ended;
  ended.output = std::move(output);
  ended.exit_status = status;
  if (status != 0) ended.failure = Errorf("exit status %d", status);
  return ended;
}

std::string FakeEnv::Get(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? std::string() : found->second.data;
}

// A missing file gives 0, the same as a file with no mode bits; Has tells them apart.
unsigned FakeEnv::Mode(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? 0 : found->second.mode;
}

unsigned FakeEnv::Group(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? 0 : found->second.group;
}

std::string FakeEnv::AccessList(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? std::string() : found->second.access_list;
}

namespace {

// Whether a named entry of a list in the short text ("u:65534:rw-,g:50:r--") lets a user other
// than root, or a group other than root's, write; the mask is the file's group bits.
bool ListGrantsWrite(const std::string& named, unsigned mode) {
  if ((mode & 020) == 0) return false;
  std::size_t start = 0;
  while (start < named.size()) {
    std::size_t end = named.find(',', start);
    if (end == std::string::npos) end = named.size();
    const std::string entry = named.substr(start, end - start);
    const std::size_t last = entry.rfind(':');
    // The tag must be one letter. In "u:65534:rw-" `last` is 7, so the ID is the five characters
    // from index 2, and the search for 'w' starts at the last colon and sees only the permissions.
    const std::string id = entry.substr(2, last - 2);
    if (id != "0" && entry.find('w', last) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Error FakeEnv::Replace(const std::string& path, std::string data, unsigned mode) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    files_[path] = File{std::move(data), mode, Kind::kRegular, now, 0, {}};
    return Error();
  }
  File& file = found->second;
  if (file.kind == Kind::kFolder) return Errorf("open %s: is a directory", path);
  if ((file.mode & 002) != 0) return Errorf("unsafe path %s: writable by others", path);
  // Write access for group 0 is accepted, since that group is root's own.
  if ((file.mode & 020) != 0 && file.group != 0) {
    return Errorf("unsafe path %s: writable by group %d", path, file.group);
  }
  if (ListGrantsWrite(file.access_list, file.mode)) {
    return Errorf("unsafe path %s: writable through an access list", path);
  }
  file.data = std::move(data);
  // A pipe gets past the checks above and becomes a regular file here; only a folder is refused
  // for its kind.
  file.kind = Kind::kRegular;
  file.modified = now;
  // Writing with 0600 over a 0644 file leaves 0640, while writing with 0644 over a 0600 file
  // leaves 0600: a rewrite can take the other bits away but never adds any.
  if ((mode & 07) == 0) file.mode &= ~07u;
  return Error();
}

// A failure also counts as not happened when its `skip` was never used up, or when a power cut or
// an unsafe path stopped the call before Record looked for it.
FakeEnv::~FakeEnv() {
  for (const auto& [call, failure] : failures_) {
    if (!failure.happened)
      ADD_FAILURE() << "a failure of \"" << call << "\" was asked for and never happened";
  }
}

void FakeEnv::Fail(const std::string& call, std::string error, int times, int skip) {
  // One entry per call string: a second Fail or Throw for it replaces the first, along with its
  // `happened` mark.
  failures_[call] = Failure{std::move(error), times, skip};
}

void FakeEnv::Throw(const std::string& call, std::string what) {
  failures_[call] = Failure{std::move(what), -1, 0, true};
}

std::vector<std::string> FakeEnv::Calls(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call.substr(prefix.size()));
  }
  return found;
}

// The call is counted even if it fails, so indexes follow the order of asking. After two effects,
// CutPowerAfter(1) sets the limit to 3: index 2 still succeeds, index 3 and later fail.
Error FakeEnv::Effect(const std::string& call) {
  const std::size_t index = effects.size();
  effects.push_back(call);
  if (power_left_ && index >= *power_left_) return Error::New("power cut");
  if (failing_effect_ && failing_effect_->first == index)
    return Error::New(failing_effect_->second);
  return Error();
}

Error FakeEnv::Record(std::string call, std::initializer_list<std::string> paths) {
  calls.push_back(call);
  for (const char* verb : {"write ", "copy ", "run "}) {
    // Other verbs are no effects, so reads and trust checks go on working after a power cut.
    if (call.rfind(verb, 0) != 0) continue;
    if (Error err = Effect(call)) return err;
  }
  // The real check walks from "/" down: the highest unsafe place on the way is the one named.
  for (const std::string& path : paths) {
    for (const auto& [place, reason] : unsafe_) {
      // The added slash lets "/opt" cover "/opt/a" but not "/opta". A parent sorts before the
      // paths below it, so it is met first.
      if (path == place || path.starts_with(place + "/")) {
        return Errorf("unsafe path %s: %s", place, reason);
      }
    }
  }
  auto found = failures_.find(call);
  if (found == failures_.end() || found->second.times == 0) return Error();
  // With skip 1 and times 2 the first call passes, the next two fail and the fourth passes, as
  // `times` is then 0. A `times` of -1 is never counted down.
  if (found->second.skip > 0) {
    --found->second.skip;
    return Error();
  }
  // Set before the throw, so that a scripted Throw also satisfies the destructor.
  found->second.happened = true;
  if (found->second.raise) throw std::runtime_error(found->second.error);
  if (found->second.times > 0) --found->second.times;
  return Error::New(found->second.error);
}

// Logs the call without Record, so Fail, Throw and MakeUnsafe have no influence on a stat;
// MakeUnknown is the way to disturb it.
FileState FakeEnv::StatFile(const std::string& path) {
  calls.push_back("stat " + path);
  if (unknown_.count(path) != 0) return FileState::kUnknown;
  return Has(path) ? FileState::kPresent : FileState::kMissing;
}

Result<Time> FakeEnv::ModifiedTime(const std::string& path) {
  calls.push_back("stat " + path);
  auto found = files_.find(path);
  if (found == files_.end() || unknown_.count(path) != 0) {
    return Errorf("stat %s: no such file or directory", path);
  }
  return found->second.modified;
}

// Const and unrecorded, so callers log the access themselves. A file of exactly kMaxStateFileBytes
// is still accepted.
Result<std::string> FakeEnv::StateFile(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return Errorf("open %s: no such file or directory", path);
  if (found->second.kind == Kind::kFolder) return Errorf("read %s: is a directory", path);
  if (found->second.kind != Kind::kRegular) return Errorf("read %s: not a regular file", path);
  if (found->second.data.size() > kMaxStateFileBytes) {
    return Errorf("read %s: larger than %d bytes", path, kMaxStateFileBytes);
  }
  return found->second.data;
}

Result<std::string> FakeEnv::ReadFile(const std::string& path) {
  if (Error err = Record("read " + path, {path})) return err;
  return StateFile(path);
}

Error FakeEnv::WriteFile(const std::string& path, const std::string& data, unsigned mode) {
  if (Error err = Record("write " + path, {path})) return err;
  return Replace(path, data, mode);
}

Error FakeEnv::CopyFile(const std::string& source, const std::string& destination) {
  if (Error err = Record("copy " + source + " " + destination, {source, destination})) return err;
  if (Result<std::string> content = StateFile(source); !content.ok()) return content.err();
  // StateFile succeeded, so the lookup cannot miss.
  const File& from = files_.find(source)->second;
  // The mask drops execute bits and group or other write: a 0755 source makes a new file 0644, a
  // 0600 source one with 0600.
  return Replace(destination, from.data, from.mode & 0644);
}

// Changes no state: later paths are looked up by their full text, not relative to this folder. No
// path is handed to Record, so MakeUnsafe does not refuse it.
Result<std::string> FakeEnv::ChangeDirectory(const std::string& path) {
  if (Error err = Record("chdir " + path)) return err;
  return path;
}

Result<std::string> FakeEnv::ReadSecretFile(const std::string& path, std::size_t max_bytes) {
  if (Error err = Record("read " + path, {path})) return err;
  auto found = files_.find(path);
  if (found == files_.end()) return Errorf("open %s: no such file or directory", path);
  // StateFile refuses every kind but a regular file, so there is an error to take here.
  if (found->second.kind != Kind::kRegular) return StateFile(path).err();
  const std::string& content = found->second.data;
  // The refusals of the real check, in its order; the fake's files belong to group 0.
  const unsigned mode = Mode(path);
  // The first matching bit names the reason: 0666 is reported as writable by others, though it is
  // readable by them too.
  for (const auto& [bits, reason] :
       {std::pair{002u, "writable by others"}, std::pair{020u, "writable by group 0"},
        std::pair{004u, "readable by others"}, std::pair{040u, "readable by group 0"}}) {
    if ((mode & bits) != 0) return Errorf("unsafe path %s: %s", path, reason);
  }
  if (content.size() > max_bytes) return Errorf("read %s: larger than %d bytes", path, max_bytes);
  return content;
}

Error FakeEnv::CheckTrusted(const std::string& path) { return Record("trust " + path, {path}); }

std::string FakeEnv::Variable(const std::string& name) {
  calls.push_back("getenv " + name);
  auto found = variables.find(name);
  return found == variables.end() ? "" : found->second;
}

Result<CommandOutput> FakeEnv::RunCommand(const std::string& program,
                                          const std::vector<std::string>& args, bool capture) {
  // Arguments are joined by single spaces, so {"a b"} and {"a", "b"} find the same script.
  std::string command = program;
  for (const auto& arg : args) command += " " + arg;
  if (Error err = Record("run " + command, {program})) return err;
  auto found = programs_.find(command);
  if (found == programs_.end()) {
    return Errorf("fork/exec %s: no such file or directory", program);
  }
  Result<CommandOutput> ran = found->second();
  if (ran.ok() && !capture) ran.value().output.clear();  // not captured: the real one discards it
  return ran;
}

// Zero and negative waits are recorded too but leave the clocks alone. An error from Record is
// dropped, as there is no way to return it; a scripted Throw still gets out.
void FakeEnv::Sleep(std::int64_t seconds) {
  (void)Record(Sprintf("sleep %d", seconds));
  if (seconds <= 0) return;
  // A wait near the int64 limit lasts for ever: the clocks stop at the end of their range.
  for (Time* clock : {&now, &now_local}) {
    // Comparing with the room left avoids a signed overflow in the sum. Each clock is capped on
    // its own, as the two start at different times.
    const std::int64_t left = std::numeric_limits<std::int64_t>::max() - clock->seconds;
    clock->seconds =
        seconds > left ? std::numeric_limits<std::int64_t>::max() : clock->seconds + seconds;
  }
}

}  // namespace pavlet
