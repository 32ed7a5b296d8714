/*
 * Collects the host name, machine ID and operating system from text files under a root folder,
 * which lets tests supply a made-up tree. Each file is optional: one that cannot be read leaves
 * its fields as they were, and no error is reported. The older release files are a fallback for
 * the operating system fields alone.
 */
#include "env/system_info.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "common/files.h"
#include "common/strings.h"

namespace pavlet {
namespace {

std::string TrimQuotes(const std::string& text) { return std::string(Trim(text, "\"")); }

void ReadOsRelease(const std::string& content, SystemInfo& info) {
  static const std::regex kName("^PRETTY_NAME=(.*)$");
  static const std::regex kVersion("^VERSION_ID=(.*)$");
  std::istringstream lines(content);
  std::string line;
  std::smatch match;
  // A later line overwrites an earlier one with the same key, so the last value stays.
  while (std::getline(lines, line)) {
    if (std::regex_match(line, match, kName)) info.os_name = TrimQuotes(match[1]);
    if (std::regex_match(line, match, kVersion)) info.os_version = TrimQuotes(match[1]);
  }
}

void ReadOlderReleaseFiles(const std::string& root, SystemInfo& info) {
  static const std::regex kCentOS(R"(^CentOS release 6\.\d (.*))");
  // The first group is greedy and runs to the last space: "6.5 (Santiago)" splits into "6.5" and
  // "(Santiago)".
  static const std::regex kRedHat("^Red Hat Enterprise Linux Server release (.*) (.*)");
  std::smatch match;
  auto centos = ReadWholeFile(root + "/etc/centos-release");
  std::string text(Trim(centos.value_or("")));
  // The match points into text, so text must stay unchanged until the group has been copied out.
  if (centos.ok() && std::regex_search(text, match, kCentOS)) {
    info.os_name = "CentOS Linux 6 " + match[1].str();
    info.os_version = "6";
    return;
  }
  auto redhat = ReadWholeFile(root + "/etc/redhat-release");
  text = Trim(redhat.value_or(""));
  if (redhat.ok() && std::regex_search(text, match, kRedHat)) {
    info.os_name = "Red Hat Enterprise Linux";
    info.os_version = match[1];
  }
}

}  // namespace

SystemInfo GetSystemInfo(const std::string& root) {
  SystemInfo info;
  auto host = ReadWholeFile(root + "/proc/sys/kernel/hostname");
  if (host.ok()) info.host_name = Trim(host.value());
  auto machine_id = ReadWholeFile(root + "/etc/machine-id");
  if (machine_id.ok()) info.machine_id = Trim(machine_id.value());
  auto release = ReadWholeFile(root + "/etc/os-release");
  if (release.ok()) {
    ReadOsRelease(release.value(), info);
  } else {
    // Reached only when os-release cannot be read, not when it lacks a key.
    ReadOlderReleaseFiles(root, info);
  }
  return info;
}

std::string SanitizeString(std::string text) {
  // Quotes go before the trim so that white space just inside them ends up at the edge and is
  // removed too.
  std::erase(text, '"');
  std::erase(text, '\\');
  return std::string(Trim(text));
}

}  // namespace pavlet
