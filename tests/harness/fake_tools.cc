/*
 * Writes small shell scripts that take the place of outside programs and steers them through
 * files. The constructor writes both scripts from one template; after that this class and the
 * scripts share only the record folder, where "calls" grows by a line per call, "fail/" holds
 * countdowns and "new_id" the ID to hand out. A method's effect thus shows at the next call of a
 * tool, whichever process makes it.
 */
#include "harness/fake_tools.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pavlet {
namespace {

// A failure request is a file named after the call, blanks and slashes as "_", that holds how
// many more calls fail.
std::string FailFileName(const std::string& call) {
  // The script builds the same name with tr, so both must replace the same characters: "systemctl
  // start X.service" becomes "systemctl_start_X.service".
  std::string name = call;
  for (char& c : name) {
    if (c == ' ' || c == '/') c = '_';
  }
  return name;
}

std::string Script(const std::string& record_dir, const std::string& on_success) {
  // The call is recorded before the countdown is read, so failed calls are listed too. With 2 in
  // the file, two calls exit with 3 and leave 1, then 0; the third goes on to `on_success`.
  return "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "rec='" +
         record_dir +
         "'\n"
         "call=\"$(basename \"$0\") $*\"\n"
         "echo \"$call\" >> \"$rec/calls\"\n"
         "echo \"noise on the tool's output\"\n"
         "f=\"$rec/fail/$(echo \"$call\" | tr ' /' '__')\"\n"
         "if [ -f \"$f\" ]; then\n"
         "  n=$(cat \"$f\")\n"
         "  if [ \"$n\" -gt 0 ]; then echo $((n - 1)) > \"$f\"; exit 3; fi\n"
         "fi\n" +
         on_success;
}

void WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), 0755);
}

}  // namespace

FakeTools::FakeTools(std::string record_dir, std::string install_dir)
    : record_dir_(std::move(record_dir)), install_dir_(std::move(install_dir)) {
  // This also creates the record folder itself, but `install_dir` must already exist.
  std::filesystem::create_directories(BinDir());
  std::filesystem::create_directories(record_dir_ + "/fail");
  WriteExecutable(BinDir() + "/systemctl", Script(record_dir_, "exit 0\n"));
  WriteExecutable(
      install_dir_ + "/QEXHelpDesk",
      Script(record_dir_,
             "id=$(cat \"$rec/new_id\" 2>/dev/null)\n"
             "sed -i \"s/^DCRegId=.*/DCRegId=$id/\" \"$(dirname \"$0\")/OstrelMobile.ini\"\n"));
}

std::vector<std::string> FakeTools::Calls() const {
  std::ifstream in(record_dir_ + "/calls");
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

void FakeTools::Fail(const std::string& call, int times) const {
  // A new count replaces what was left of an earlier one.
  std::ofstream(record_dir_ + "/fail/" + FailFileName(call), std::ios::trunc) << times << "\n";
}

void FakeTools::NewRegID(const std::string& id) const {
  std::ofstream(record_dir_ + "/new_id", std::ios::trunc) << id;
}

void FakeTools::RemoveSystemctl() const { std::filesystem::remove(BinDir() + "/systemctl"); }

void FakeTools::RemoveHelpDesk() const { std::filesystem::remove(install_dir_ + "/QEXHelpDesk"); }

void FakeTools::MakeHelpDeskNotExecutable() const {
  chmod((install_dir_ + "/QEXHelpDesk").c_str(), 0644);
}

}  // namespace pavlet
