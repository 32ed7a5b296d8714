/*
 * Splits the arguments into program, flags and the rest, and answers which mode the flags ask for.
 * ParseCommandLine comes first and gives each flag one spelling, so that the CommandLine queries
 * can compare whole strings. The queries only read the record and can be called in any order.
 */
#include "app/command_line.h"

#include <algorithm>
#include <initializer_list>

namespace pavlet::app {
namespace {

// One or two dashes mean the same; the framework wants one for a single letter, two for a name.
std::string CanonicalFlag(std::string_view arg) {
  // Relies on ParseCommandLine passing only arguments of two or more characters that start with a
  // dash.
  std::string_view body = arg.substr(arg.starts_with("--") ? 2 : 1);
  // A value must not count towards the length: "--v=1" has the one-letter name "v" and becomes
  // "-v=1".
  std::string_view name = body.substr(0, body.find('='));
  return (name.size() == 1 ? "-" : "--") + std::string(body);
}

}  // namespace

bool CommandLine::CheckOnly() const {
  // all_of holds for an empty list, so without the first test a run with no flags would count as a
  // check.
  return !flags.empty() && std::all_of(flags.begin(), flags.end(),
                                       [](const std::string& flag) { return flag == kCheckFlag; });
}

bool CommandLine::StatusOnly() const {
  const auto is = [this](const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  };
  return is(kStatusFlag) && std::all_of(flags.begin(), flags.end(), [](const std::string& flag) {
           return flag == kStatusFlag || flag == kJsonFlag;
         });
}

std::string CommandLine::UsageProblem() const {
  const auto has = [this](std::initializer_list<std::string_view> names) {
    return std::any_of(flags.begin(), flags.end(), [&](const std::string& flag) {
      return std::find(names.begin(), names.end(), flag) != names.end();
    });
  };
  const std::string_view word = rest.empty() ? std::string_view() : std::string_view(rest.front());
  const bool status = has({kStatusFlag});
  // Comes before the count, so "--json --check" gets this message.
  if (has({kJsonFlag}) && !status) return "--json goes with --status only";
  // Each term is 0 or 1 however often its flag is repeated: "--check --check" counts 1, "--check
  // Version" counts 2.
  const int commands = int{has({kCheckFlag})} + int{status} +
                       int{has({"-v", "--version"}) || word == "Version"} +
                       int{has({"-h", "--help"}) || word == "help" || word == "h"};
  if (commands > 1) return "--check, --status, --version and --help go alone, one at a time";
  return {};
}

bool CommandLine::Json() const {
  return std::find(flags.begin(), flags.end(), kJsonFlag) != flags.end();
}

std::string CommandLine::ConfigFile(std::string_view default_file) const {
  if (!rest.empty() && !rest.front().empty()) return rest.front();
  return std::string(default_file);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (!args.empty()) line.program = args[0];
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Steps over the "--", so that it lands in neither list.
      ++i;
      break;
    }
    // An empty argument or a lone "-" ends the flags as well, and stays in `rest`.
    if (arg.size() < 2 || arg[0] != '-') break;
    line.flags.push_back(CanonicalFlag(arg));
  }
  // With no arguments at all `i` is still 1, so it is capped at 0 to keep the iterator inside the
  // vector.
  line.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
                   args.end());
  return line;
}

}  // namespace pavlet::app
