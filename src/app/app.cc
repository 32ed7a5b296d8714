/*
 * Decides whether a command line is answered here or handed to the caller's execute function.
 * Create passes a line with no flag and no known command straight on; otherwise it builds a CLI11
 * parser, and Parse either answers a help or version flag, reports a usage error or lets the run
 * continue. The Version and help commands are then answered here, and anything else reaches
 * execute, which receives the remaining words but not the flags.
 */
#include "app/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/metadata.h"
#include "common/format.h"
#include "common/timeutil.h"

namespace pavlet::app {
namespace {

constexpr char kVersionCommand[] = "Version";
constexpr char kHelpCommand[] = "help";
constexpr char kHelpAlias[] = "h";
constexpr char kStatusHelp[] =
    "report the legacy agent's state (INI copies, units, move, task lock, last task, "
    "configuration) without changing anything; exit status 2 when something needs attention";
constexpr char kCheckHelp[] =
    "check the configuration file given next (default pavlet_agent_plugin_cfg.json) and print "
    "its errors and warnings; exit status 1 on an error";

// The match is exact and case-sensitive: "version" is not a command and goes to execute like any
// other word.
bool IsCommand(std::string_view arg) {
  return arg == kVersionCommand || arg == kHelpCommand || arg == kHelpAlias;
}

std::string Footer(const Metadata& metadata) {
  const StringFileInfo& info = metadata.StringFileInfo;
  return Sprintf(
      "VERSION:\n   %s\n\nCOMPILED:\n   %s\n\nCOPYRIGHT:\n   %s\n\nSEE ALSO:\n   pavlet-plugin(1) "
      "for the commands, the files and the exit statuses",
      info.ProductVersion, FormatRFC3339Nano(metadata.CompiledOn), info.Copyright);
}

// The two raw pointers refer to subcommands owned by cli, so they are valid only as long as it
// lives. Moving an Application moves just the owning pointer, which leaves them good.
struct Application {
  std::unique_ptr<CLI::App> cli;
  CLI::App* version = nullptr;
  CLI::App* help = nullptr;
};

Application Build(const Metadata& metadata) {
  const StringFileInfo& info = metadata.StringFileInfo;
  Application app;
  app.cli = std::make_unique<CLI::App>(info.Description, info.Filename);
  app.cli->set_help_flag("-h,--help", "show help");
  app.cli->set_version_flag("-v,--version",
                            Sprintf("%s version %s", info.Filename, info.ProductVersion),
                            "print the version");
  // These three flags are registered so that parsing accepts them and the help lists them; their
  // values are not read here.
  app.cli->add_flag(kCheckFlag)->description(kCheckHelp);
  app.cli->add_flag(kStatusFlag)->description(kStatusHelp);
  app.cli->add_flag(kJsonFlag)->description("with --status: the report as one JSON object");
  app.cli->footer(Footer(metadata));
  app.version = app.cli->add_subcommand(kVersionCommand, "Binary Version Information");
  app.version->alias(kVersionCommand);
  app.version->group(info.ProductName);
  app.help = app.cli->add_subcommand(kHelpCommand, "show the commands, or help for one command");
  app.help->alias(kHelpAlias);
  app.help->group("Commands");
  return app;
}

// The whole application's help, also after a command has been parsed (the framework's own
// help() shows the parsed command's).
std::string AppHelp(const Application& app) {
  return app.cli->get_formatter()->make_help(app.cli.get(), app.cli->get_name(),
                                             CLI::AppFormatMode::Normal);
}

Error ShowHelp(const Application& app, const std::vector<std::string>& rest, std::ostream& out) {
  // rest[0] is the help word itself, so the topic is the word after it: "help Version" shows the
  // help of Version.
  const std::string topic = rest.size() > 1 ? rest[1] : "";
  if (topic.empty()) {
    out << AppHelp(app);
  } else if (topic == kVersionCommand) {
    out << app.version->help(app.cli->get_name());
  } else if (topic == kHelpCommand || topic == kHelpAlias) {
    out << app.help->help(app.cli->get_name());
  } else {
    // An unknown topic is both printed for the user and returned, so the caller sees a failure.
    out << "No help topic for '" << topic << "'\n";
    return Errorf("No help topic for '%s'", topic);
  }
  return Error();
}

// Parses the flags (and a command name) with the framework. Returns true when the run goes on;
// false when a flag has answered already or the flags are wrong (`err` set).
bool Parse(const Application& app, const CommandLine& split, std::ostream& out, Error& err) {
  std::vector<std::string> words = split.flags;
  // Only the command name is added. Its arguments stay out, since the parser declares none and
  // would reject them or take "help Version" as two commands; ShowHelp reads the topic from
  // split.rest instead.
  if (!split.rest.empty() && IsCommand(split.rest.front())) words.push_back(split.rest.front());
  std::reverse(words.begin(), words.end());  // the framework takes them last first
  // CLI11 reports help and version requests as exceptions derived from ParseError, so their
  // handlers must come first, or --help would be answered as incorrect usage.
  try {
    app.cli->parse(words);
    return true;
  } catch (const CLI::CallForHelp&) {
    out << AppHelp(app);
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
  } catch (const CLI::ParseError& e) {
    out << "Incorrect Usage. " << e.what() << "\n\n" << AppHelp(app);
    err = Error::New(e.what());
  }
  out.flush();
  return false;
}

}  // namespace

Console StandardConsole() {
  return Console{&std::cout, [] {
                   // Both the C++ and the C buffers must be emptied before the descriptor changes,
                   // or text still waiting in them would be lost.
                   std::cout.flush();
                   std::fflush(stdout);
                   int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
                   if (null_fd < 0) {
                     close(STDOUT_FILENO);
                     return;
                   }
                   // Replacing standard output instead of just closing it lets later writes
                   // succeed and vanish, and keeps its number from going to the next file opened.
                   dup2(null_fd, STDOUT_FILENO);
                   close(null_fd);
                 }};
}

Error Create(const Execute& execute, const CommandLine& split, const Console& console) {
  // The agent's own call (no flag, no command) has nothing to parse: the framework, and the
  // version record its help shows, are built only for a flag or a command.
  if (split.flags.empty() && (split.rest.empty() || !IsCommand(split.rest.front()))) {
    return execute(split.rest);
  }
  Application app;
  try {
    // If the version record can't be read, empty fields are shown and the command line still
    // works.
    app = Build(GetMetadata().value_or(Metadata{}));
  } catch (const CLI::Error& e) {
    return Errorf("command line: %s", e.what());
  }
  Error err;
  // An empty error here means a flag was fully answered, so the run ends successfully without
  // calling execute.
  if (!Parse(app, split, *console.out, err)) return err;
  if (app.version->parsed()) {
    err = WriteVersion(*console.out);
    // Runs even when writing the version failed; a console may leave this function unset.
    if (console.close_out) console.close_out();
    return err;
  }
  if (app.help->parsed()) {
    err = ShowHelp(app, split.rest, *console.out);
    console.out->flush();
    return err;
  }
  return execute(split.rest);
}

}  // namespace pavlet::app
