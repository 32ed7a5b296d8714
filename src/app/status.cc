/*
 * Gathers the state of the legacy agent on this machine, and of the plug-in's own records, into
 * one JSON object and prints it as JSON or as labelled lines. RunStatus reads the configuration
 * and calls GatherStatus, which fills the sections through small helpers. Several helpers also add
 * sentences to a shared `attention` list, so that list is stored after they have run. FormatStatus
 * reads the finished object by key, so a key changed in one function must be changed in the other.
 * Sources that cannot be read mostly turn into null or a plain word instead of ending the report.
 */
#include "app/status.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "common/files.h"
#include "common/format.h"
#include "common/json.h"
#include "common/strings.h"
#include "config/config.h"
#include "config/state_record.h"
#include "env/real_env.h"
#include "handler/last_task.h"
#include "handler/route_handlers.h"
#include "handler/task_lock.h"
#include "legacy/ini_access.h"
#include "legacy/manager.h"
#include "legacy/pending.h"
#include "legacy/services.h"
#include "logger/logger.h"
#include "outbound/url.h"
#include "token/registration_token.h"

namespace pavlet::app {
namespace {

// The longest label, "registration IDs", has 16 characters, so at least two spaces follow each
// label.
constexpr int kLabelWidth = 18;
// A systemctl that hangs (a busy or broken service manager) must not hang the report.
constexpr std::int64_t kSystemctlTimeoutSeconds = 10;

// The value of `key` in `section` of a loaded file, or null.
Json ValueOrNull(const Result<IniFile>& ini, const std::string& section, const char* key) {
  // A file that did not load and a key that is absent both give null, while an empty value stays
  // an empty string. IdText relies on that difference.
  if (!ini.ok()) return nullptr;
  auto value = ini.value().Get(section, key);
  return value.ok() ? Json(value.value()) : Json(nullptr);
}

// The registration IDs of the three INI copies and of this machine in the device list.
Json RegistrationIds(const PluginConfig& config, Env& env) {
  const LegacyPaths paths = LegacyPathsOf(config);
  // Kept in a variable because it is used twice: for its own ID and for the machine name that
  // leads into the device list.
  const auto installed = LoadLegacyIni(env, paths.installed_copy);
  Json ids = Json::object();
  ids["installedCopy"] = ValueOrNull(installed, "MACHINE_INFO", "DCRegId");
  ids["workingCopy"] =
      ValueOrNull(LoadLegacyIni(env, paths.working_copy), "MACHINE_INFO", "DCRegId");
  ids["backup"] = ValueOrNull(LoadLegacyIni(env, paths.backup), "MACHINE_INFO", "DCRegId");
  const Json machine = ValueOrNull(installed, "MACHINE_INFO", "MachineName");
  ids["deviceList"] = nullptr;
  // The device list is looked up by a section named after the machine: with MachineName "PC1" the
  // ID is RegID in section PC1. Without a name there is no section to ask for, and the entry stays
  // null.
  if (machine.is_string() && !machine.get<std::string>().empty()) {
    ids["deviceList"] =
        ValueOrNull(LoadLegacyIni(env, paths.device_list), machine.get<std::string>(), "RegID");
  }
  return ids;
}

bool Consistent(const Json& ids) {
  std::set<std::string> seen;
  for (const auto& [key, id] : ids.items()) {
    if (id.is_string()) seen.insert(id.get<std::string>());
  }
  // Nulls were not collected, so a copy without an ID disagrees with nothing: "12", null, "12",
  // "12" is one value and consistent. An empty string does count, so "12" and "" disagree. With no
  // IDs at all the set is empty, which is consistent too.
  return seen.size() <= 1;
}

// "active", "inactive" or "failed" as systemctl says; "unknown" for anything else, and when
// systemctl cannot be run.
Json Units(Env& env) {
  Json units = Json::object();
  for (const std::string& unit : kUnitsToStart) {
    auto answer = env.RunCommand("systemctl", {"is-active", unit}, true);
    // A unit that is not active makes systemctl exit with a status of its own; the word counts.
    const bool answered = answer.ok() && answer.value().exit_status.has_value();
    std::string word = answered ? std::string(Trim(answer.value().output)) : "";
    // Other words that systemctl knows, such as "activating", also end up as "unknown", so readers
    // of the report have four values to handle.
    if (word != "active" && word != "inactive" && word != "failed") word = "unknown";
    units[unit] = word;
  }
  return units;
}

// What a task cut short left, as the manager reads it (legacy/pending.h); it reads through the
// one environment and writes no log.
PendingWork ReadPending(const PluginConfig& config, Env& env, const StatusPlaces& places) {
  auto quiet = std::make_shared<logger::Log>(
      logger::Config{.destination = logger::DiscardDestination()}, "");
  quiet->SetupOutput();
  ManagerParts parts;
  parts.log = std::move(quiet);
  // Borrowed for this call only: the manager does not outlive it.
  parts.config =
      std::shared_ptr<const PluginConfig>(std::shared_ptr<const PluginConfig>(), &config);
  // The aliasing constructor with an empty owner gives a pointer that counts and deletes nothing,
  // so the caller still owns the environment. The configuration above is passed in the same way.
  parts.env = std::shared_ptr<Env>(std::shared_ptr<Env>(), &env);
  parts.move_site_file = places.move_site;
  parts.regeneration_file = places.regeneration;
  OstrelManager manager(std::move(parts));
  return Pending(manager);
}

Json Move(const PendingWork& pending, const std::string& path,
          std::vector<std::string>& attention) {
  // A null result has two meanings: no move is recorded, or the record cannot be read. Only the
  // second adds an attention line, so that line is what tells them apart.
  if (pending.move_unreadable) {
    attention.push_back(
        Sprintf("The move-site file %s cannot be read: %s.", path, pending.move_unreadable));
    return nullptr;
  }
  if (!pending.move) return nullptr;
  const std::optional<Time>& since = pending.move->since;
  // The start time is optional. Without it the JSON holds null for "since", and the sentence below
  // leaves out its " since ..." part.
  const std::string since_text = since ? FormatRFC3339Seconds(*since) : "";
  Json move = {{"underWay", true},
               {"site", pending.move->site},
               {"since", since ? Json(since_text) : Json(nullptr)}};
  std::string when;
  if (since) when = " since " + since_text;
  attention.push_back(
      Sprintf("A move to site %s is under way%s; the next install request "
              "finishes it.",
              pending.move->site, when));
  return move;
}

// What the next requests finish of a store or a regeneration cut short.
void Unfinished(const PendingWork& pending, std::vector<std::string>& attention) {
  // Zero stands for no unstored ID. This check is independent of the regeneration checks below, so
  // one report can carry a sentence from both.
  if (pending.unstored_reg_id != 0) {
    attention.push_back(
        Sprintf("The working copy has registration ID %d and the backup none: the next install "
                "or regenerate request stores it.",
                pending.unstored_reg_id));
  }
  // At most one of these three sentences is added. An unreadable record comes first, then a
  // regeneration to be finished on this machine, and last one begun on another machine.
  if (pending.regeneration_unreadable) {
    attention.push_back(Sprintf(
        "The regeneration record cannot be read (%s): regenerate requests fail until it is mended.",
        pending.regeneration_unreadable));
  } else if (pending.regeneration_from) {
    attention.push_back(
        Sprintf("A regeneration from registration ID %d is under way: the next regenerate request "
                "finishes it.",
                *pending.regeneration_from));
  } else if (const std::optional<Regeneration>& foreign = pending.foreign_regeneration) {
    attention.push_back(Sprintf(
        "A regeneration from registration ID %d was begun on machine %s, not on this one: the "
        "next regenerate request runs a whole regeneration.",
        foreign->from_id, foreign->machine));
  }
}

// The process holding an exclusive lock on `path`, from the kernel's list of locks.
Json Lock(const std::string& path, const std::string& proc_locks) {
  Json lock = {{"held", false}, {"pid", nullptr}};
  struct stat info{};
  // A lock file that does not exist, or a list of locks that cannot be read, is reported as not
  // held, with a null process ID.
  if (stat(path.c_str(), &info) != 0) return lock;
  auto locks = ReadWholeFile(proc_locks);
  if (!locks.ok()) return lock;
  for (const std::string& line : SplitOn(locks.value(), '\n')) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" and hold nothing.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, place;
    // The sample line above gives kind "FLOCK", pid "1234" and place "08:01:5678". In a waiter's
    // line the arrow takes the position of the kind, so the fields after it are shifted and must
    // not be used. Lines with too few fields are passed over as well.
    if (!(fields >> number >> kind >> mode >> access >> pid >> place) || kind == "->") continue;
    auto parts = SplitOn(place, ':');
    if (parts.size() != 3) continue;
    // The kernel prints the device numbers in hexadecimal and the inode in decimal: "fd:00" is
    // major 253, minor 0. Read in base 10, "fd" would come out as 0.
    const unsigned long major_number = std::strtoul(parts[0].c_str(), nullptr, 16);
    const unsigned long minor_number = std::strtoul(parts[1].c_str(), nullptr, 16);
    const unsigned long long inode = std::strtoull(parts[2].c_str(), nullptr, 10);
    // Inode numbers repeat between file systems, so the device has to match as well before the
    // line counts as this file's lock.
    if (inode != info.st_ino || major_number != major(info.st_dev) ||
        minor_number != minor(info.st_dev)) {
      continue;
    }
    lock["held"] = true;
    lock["pid"] = std::strtoll(pid.c_str(), nullptr, 10);
    break;
  }
  return lock;
}

Json LastTask(Env& env, const std::string& path, std::vector<std::string>& attention) {
  Json task;
  // The callback refuses anything but an object, because the lookups by key below would throw on
  // an array or a number. Any error, a refused record included, gives null and adds no attention
  // line.
  if (Error err = ReadStateRecord(env, nullptr, path, [&](const Json& record) {
        if (!record.is_object()) return Error::New("not a JSON object");
        task = record;
        return Error();
      })) {
    return nullptr;
  }
  if (task.value("actionStatus", "") == "failure") {
    attention.push_back(Sprintf("The last task (%s, transaction %s) failed: %s.",
                                task.value("route", ""), task.value("transactionId", ""),
                                task.value("statusDescription", "")));
  }
  return task;
}

// The host names of the service and data-centre URLs, never their user names or paths.
Json Hosts(const PluginConfig& config) {
  // The set drops repeated hosts and sorts the rest, so two URLs on one host give one entry and
  // the order does not depend on the order of the settings. URLs that are empty or do not parse
  // are left out without a message.
  std::set<std::string> hosts;
  for (const std::string* url :
       {&config.ProdURL, &config.IntURL, &config.QaURL, &config.PrimaryWebPostURL,
        &config.SecondaryWebPostURL, &config.PrimaryWebPostURLINT, &config.SecondaryWebPostURLINT,
        &config.PrimaryWebPostURLQA, &config.SecondaryWebPostURLQA, &config.PrimaryWebPostURLPROD,
        &config.SecondaryWebPostURLPROD}) {
    if (url->empty()) continue;
    auto parsed = webclient::ParseRequestURL(*url, *url);
    if (parsed.ok() && !parsed.value().host.empty()) hosts.insert(parsed.value().host);
  }
  return Json(std::vector<std::string>(hosts.begin(), hosts.end()));
}

std::string KeyFileState(Env& env, const std::string& key_file,
                         std::vector<std::string>& attention) {
  // Absence is tested first, so that a missing file gets its own sentence and the word "missing".
  // Otherwise the result is "readable" or the text of the error, and FormatStatus prints it as it
  // stands.
  if (env.Missing(key_file)) {
    attention.push_back(Sprintf("The registration token key file %s is missing.", key_file));
    return "missing";
  }
  if (Error err = CheckRegistrationTokenKey(env, key_file)) {
    attention.push_back(
        Sprintf("The registration token key file %s cannot be used: %s.", key_file, err));
    return err.Text();
  }
  return "readable";
}

std::string Or(const Json& value, const std::string& none) {
  return value.is_string() ? value.get<std::string>() : none;
}

// A registration ID for a person: "-" where there is none, "(empty)" for an empty value.
std::string IdText(const Json& id) {
  if (!id.is_string()) return "-";
  return id.get<std::string>().empty() ? "(empty)" : id.get<std::string>();
}

// Values come from files others may have written and from the data centre's answers: their
// control characters are shown, not sent to the terminal.
void Line(std::ostringstream& out, const std::string& label, const std::string& text) {
  // "units" has 5 characters and gets 13 spaces. A label of 18 or more still gets one, which also
  // keeps the subtraction from wrapping below zero.
  out << label << std::string(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ')
      << EscapeControls(text, "\t") << '\n';
}

}  // namespace

// The values are matched to the fields of StatusPlaces by position, so their order here must
// follow the order of its declaration.
StatusPlaces MachineStatusPlaces() {
  return StatusPlaces{StateFilePath(kLastTaskName), MoveSiteFilePath(),
                      StateFilePath(kTaskLockName), "/proc/locks", RegenerationFilePath()};
}

Json GatherStatus(const PluginConfig& config, Env& env, const StatusPlaces& places) {
  std::vector<std::string> attention;
  const std::string installed_path = LegacyPathsOf(config).installed_copy;
  const bool installed = env.Present(installed_path);
  Json status = Json::object();
  status["installed"] = {{"present", installed}, {"path", installed_path}};
  status["registrationIds"] = RegistrationIds(config, env);
  status["consistent"] = Consistent(status["registrationIds"]);
  if (!status["consistent"].get<bool>()) {
    attention.push_back("The registration IDs of the INI copies and the device list disagree.");
  }
  status["units"] = Units(env);
  // Units that are not active matter only while the agent is installed. With it present,
  // "inactive", "failed" and "unknown" each add a sentence; with it absent the states are still
  // reported, but nothing is flagged.
  if (installed) {
    for (const auto& [unit, state] : status["units"].items()) {
      if (state != "active") {
        attention.push_back(Sprintf("Unit %s is %s while the legacy agent is installed.", unit,
                                    state.get<std::string>()));
      }
    }
  }
  // Read once and shared by Move and Unfinished, so that both describe the same reading of the
  // records.
  const PendingWork pending = ReadPending(config, env, places);
  status["move"] = Move(pending, places.move_site, attention);
  Unfinished(pending, attention);
  status["lock"] = Lock(places.lock, places.proc_locks);
  status["lastTask"] = LastTask(env, places.last_task, attention);
  // KeyFileState may add to `attention` while this object is being built, so the list is not
  // complete before this statement ends.
  status["configuration"] = {{"environment", config.Environment},
                             {"hosts", Hosts(config)},
                             {"keyFile", KeyFileState(env, config.TokenKeyFile(), attention)},
                             {"keyFilePath", config.TokenKeyFile()},
                             {"certificatesVerified", config.ValidateSSLCertificate}};
  // The assignment copies the list into the JSON value. A sentence added to `attention` after this
  // point would not appear in the report or affect the exit status.
  status["attention"] = attention;
  return status;
}

std::string FormatStatus(const Json& status) {
  std::ostringstream out;
  // Indexing a const JSON object does not create absent keys, so the keys read in this function
  // must be present. GatherStatus sets them even where the value is null.
  const Json& installed = status["installed"];
  Line(out, "installed",
       Sprintf("%s (%s)", installed["present"].get<bool>() ? "yes" : "no",
               installed["path"].get<std::string>()));
  const Json& ids = status["registrationIds"];
  Line(out, "registration IDs",
       Sprintf("installed copy %s, working copy %s, backup %s, device list %s (%s)",
               IdText(ids["installedCopy"]), IdText(ids["workingCopy"]), IdText(ids["backup"]),
               IdText(ids["deviceList"]),
               status["consistent"].get<bool>() ? "consistent" : "disagree"));
  std::vector<std::string> units;
  for (const auto& [unit, state] : status["units"].items()) {
    units.push_back(unit + " " + state.get<std::string>());
  }
  Line(out, "units", JoinStrings(units, ", "));
  const Json& move = status["move"];
  // An unreadable move record also prints as "none" here; the attention line at the end explains
  // it. A move without a start time prints nothing after "since".
  Line(out, "move",
       move.is_null() ? "none"
                      : Sprintf("to site %s, under way since %s", Or(move["site"], ""),
                                Or(move["since"], "")));
  const Json& lock = status["lock"];
  Line(out, "task lock",
       lock["held"].get<bool>()
           ? (lock["pid"].is_null() ? std::string("held")
                                    : Sprintf("held by process %d", lock["pid"].get<long long>()))
           : "free");
  const Json& task = status["lastTask"];
  Line(out, "last task",
       task.is_null()
           ? "none"
           : Sprintf("%s %s at %s (transaction %s): %s", task.value("route", ""),
                     task.value("actionStatus", ""), task.value("finishedUTC", ""),
                     task.value("transactionId", ""), task.value("statusDescription", "")));
  const Json& configuration = status["configuration"];
  std::vector<std::string> hosts = configuration["hosts"].get<std::vector<std::string>>();
  Line(out, "configuration",
       Sprintf("environment %s; hosts %s; key file %s %s; certificates %s",
               Or(configuration["environment"], ""), hosts.empty() ? "-" : JoinStrings(hosts, ", "),
               Or(configuration["keyFilePath"], ""), Or(configuration["keyFile"], ""),
               configuration["certificatesVerified"].get<bool>() ? "verified" : "not verified"));
  // These come after the fixed lines, one for each sentence, and there are none when the list is
  // empty.
  for (const auto& item : status["attention"]) Line(out, "attention", item.get<std::string>());
  return out.str();
}

int RunStatus(const std::string& config_path, bool json, std::ostream& out) {
  // The process's logger discards: the command writes no log file.
  auto log = logger::Update(logger::Config{.destination = logger::DiscardDestination()});
  if (!log.ok()) {
    out << "error while reading config: " << log.err().Text();
    return 1;
  }
  // The same reader and route keys serve RunPlugin, so a configuration that cannot be read there
  // stops this command too, with status 1 and the reason on `out`.
  auto read = ReadConfigFromJSON(*log.value(), config_path, kRouteKeys);
  if (!read.ok()) {
    out << Sprintf("error while reading config: %s", read.err());
    return 1;
  }
  auto env = NewRealEnv(kSystemctlTimeoutSeconds);
  const Json status = GatherStatus(*read.value(), *env, MachineStatusPlaces());
  if (json) {
    // The encoder escapes C0 controls itself; DEL and C1 are escaped too (the JSON value stays).
    out << EscapeControls(EncodeIndentedJSON(status), "\n");
  } else {
    out << FormatStatus(status);
  }
  out.flush();
  // The status depends on the attention list alone: one disagreeing ID or one stopped unit is
  // enough for 2, even though the report itself was written in full.
  return status["attention"].empty() ? 0 : 2;
}

}  // namespace pavlet::app
