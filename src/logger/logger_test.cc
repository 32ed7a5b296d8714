/*
 * Checks the logger from the call to the written text: header layout, level threshold, writer
 * replacement, the registry's Create, Update and GetViaName, and the defaults taken from the
 * program path. Tests that look at lines get a registered logger from CaptureLogger and read the
 * writes its CapturingWriter collected. The registry and the program path belong to the whole
 * process, so a logger made in one test stays registered for the later ones, and a test that
 * changes the path has to put it back.
 */
#include "logger/logger.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "fakes/ok.h"
#include "fakes/temp_dir.h"
#include "harness/child_process.h"
#include "logger/program.h"
#include "logger/rotating_file.h"

namespace pavlet::logger {
namespace {

class CapturingWriter : public Writer {
 public:
  // Keeps each call as its own element, so the number of writes also shows that a line arrives in
  // a single Write. The empty Error means success.
  Error Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
  Error Close() override {
    ++closes;
    return {};
  }
  std::vector<std::string> writes;
  int closes = 0;
};

// A value that counts how often it is formatted.
struct Counted {
  // A pointer, because log arguments travel as const references and the count still has to change.
  int* count;
};
void FormatValue(std::string& out, const Counted& value, FormatSpec) {
  ++*value.count;
  out += "counted";
}

// A registered logger of its own that writes into a capturing writer.
struct Captured {
  std::shared_ptr<Log> log;
  std::shared_ptr<CapturingWriter> writer = std::make_shared<CapturingWriter>();
};

// Goes through Update because Create refuses a name that is already registered, and the threshold
// test asks for the same name once per case. The capturing writer is set last, on top of the
// discard output that Update configured.
Captured CaptureLogger(const std::string& name, const LogLevel& level) {
  Captured c;
  c.log = Ok(Update(
      {.name = name, .service_name = "svc", .level = level, .destination = DiscardDestination()}));
  c.log->SetWriter(c.writer);
  return c;
}

TEST(LoggerTest, LineHasUTCTimeHostServiceTxLocationLevelAndMessage) {
  setenv("TZ", "Asia/Kolkata", 1);  // local time would be five and a half hours off
  tzset();
  Captured c = CaptureLogger("line-format", InfoLevel());
  const std::time_t before = std::time(nullptr);
  // The Info call must stay on the very next line and the Error call on the one after it: the
  // expected locations are `line` and `line + 1`, so even a comment between them breaks the test.
  const int line = __LINE__ + 1;
  c.log->Info("tx-1", "n=%d %s", 5, "five");
  c.log->Error("tx-2", "Request-Error", "failed: %v", Error::New("boom"));
  c.log->Warn("", FormatAt("where?", std::source_location{}));
  unsetenv("TZ");
  tzset();

  ASSERT_EQ(c.writer->writes.size(), 3u);
  const std::string host = HostName("-");
  // The six groups capture year to second for the time check below; the six digits after the dot
  // are matched but not captured.
  const std::string header = R"(^(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2})\.\d{6} )";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(c.writer->writes[0], m,
                               std::regex(header + host + " svc tx-1 logger/logger_test.cc:" +
                                          std::to_string(line) + ": INFO   n=5 five\n$")))
      << c.writer->writes[0];
  // std::tm counts years from 1900 and months from 0, so 2024/03 becomes 124 and 2. timegm then
  // reads the fields as UTC; a line stamped in the zone set above would be 19800 seconds off, far
  // past the 2 allowed.
  std::tm shown{};
  shown.tm_year = std::stoi(m[1]) - 1900;
  shown.tm_mon = std::stoi(m[2]) - 1;
  shown.tm_mday = std::stoi(m[3]);
  shown.tm_hour = std::stoi(m[4]);
  shown.tm_min = std::stoi(m[5]);
  shown.tm_sec = std::stoi(m[6]);
  EXPECT_LE(std::abs(timegm(&shown) - before), 2);

  EXPECT_TRUE(std::regex_match(
      c.writer->writes[1],
      std::regex(header + host + " svc tx-2 logger/logger_test.cc:" + std::to_string(line + 1) +
                 ": ERROR  Request-Error failed: boom\n$")))
      << c.writer->writes[1];
  // The two spaces after "svc" surround the empty transaction ID: the field keeps its place even
  // when it has no text.
  EXPECT_TRUE(std::regex_match(
      c.writer->writes[2], std::regex(header + host + " svc  \\?\\?\\?\\?:0: WARN   where\\?\n$")))
      << c.writer->writes[2];
}

TEST(LoggerTest, ThresholdDecidesWhichLinesAreWrittenAndFormatted) {
  const struct {
    LogLevel configured;
    std::string want;  // first letters of the lines written
  } cases[] = {
      {Off(), ""},
      {FatalLevel(), "F"},
      {ErrorLevel(), "FE"},
      {WarnLevel(), "FEW"},
      {InfoLevel(), "FEWI"},
      {DebugLevel(), "FEWID"},
      {TraceLevel(), "FEWIDT"},
      {LogLevel{}, "FEWI"},  // none configured means INFO
  };
  for (const auto& c : cases) {
    Captured captured = CaptureLogger("threshold", c.configured);
    int formatted = 0;
    const Counted value{&formatted};
    // Fatal returns like the other calls, so the lines after it still run. For Fatal and Error the
    // code comes before the message, so "F" and "E" are the letters picked out below.
    captured.log->Fatal("", "F", "%v", value);
    captured.log->Error("", "E", "%v", value);
    captured.log->Warn("", "W %v", value);
    captured.log->Info("", "I %v", value);
    captured.log->Debug("", "D %v", value);
    captured.log->Trace("", "T %v", value);
    std::string got;
    for (const std::string& line : captured.writer->writes) {
      // The first ": " ends the location; the time's colons have no space after them. Those 2
      // characters and the level padded to 7, as in "INFO   ", make the offset of 9.
      got += line.substr(line.find(": ") + 9, 1);  // the message's first letter
    }
    EXPECT_EQ(got, c.want) << c.configured.value;
    // One value is passed per call, so equal numbers mean that suppressed lines were never
    // formatted: 4 for INFO, 0 for Off.
    EXPECT_EQ(formatted, static_cast<int>(c.want.size())) << c.configured.value;
    EXPECT_EQ(captured.log->Level(), c.configured.name.empty() ? InfoLevel() : c.configured);
  }
}

TEST(LoggerTest, SetWriterClosesTheOldWriterButNeverTheGivenOne) {
  Captured c = CaptureLogger("set-writer", InfoLevel());
  auto next = std::make_shared<CapturingWriter>();
  c.log->SetWriter(next);
  c.log->SetWriter(std::make_shared<CapturingWriter>());
  // Closing through the logger succeeds, yet neither writer handed in earlier has seen a Close, so
  // whoever passes a writer keeps control of closing it.
  EXPECT_FALSE(c.log->GetWriter()->Close());
  EXPECT_EQ(c.writer->closes, 0);
  EXPECT_EQ(next->closes, 0);
}

TEST(LoggerTest, CreateOfARegisteredNameReturnsTheFirstLogger) {
  auto first = Create({.name = "twice", .destination = DiscardDestination()});
  ASSERT_FALSE(first.err()) << first.err().Text();
  auto second = Create({.name = "twice", .file_name = "/tmp/other.log"});
  EXPECT_EQ(second.err().Text(),
            "LoggerAlreadyInitialized for name :: twice and File :: /tmp/other.log");
  EXPECT_EQ(GetViaName("twice"), first.value());
  // The refused configuration named a file and no destination; DISCARD still being set shows that
  // none of it was applied.
  EXPECT_EQ(first.value()->config().destination, DiscardDestination());
}

TEST(LoggerTest, UpdateReconfiguresInPlaceWithDefaultsAndFileForUnknownDestinations) {
  TempDir dir;
  auto created = Create({.name = "updated", .destination = DiscardDestination()});
  ASSERT_FALSE(created.err());
  const std::shared_ptr<Log> held = created.value();
  // Both orders come with an unknown destination name, so neither a zero nor a non-zero order may
  // keep the destination from becoming FILE.
  for (int order : {0, 9}) {
    const std::string file = dir.Path("logs/updated-" + std::to_string(order) + ".log");
    auto updated = Update({.name = "updated",
                           .file_name = file,
                           .service_name = "new-svc",
                           .level = DebugLevel(),
                           .destination = {order, "\"ELSEWHERE\""}});
    ASSERT_FALSE(updated.err()) << updated.err().Text();
    EXPECT_EQ(updated.value(), held);
    const Config& config = held->config();
    EXPECT_EQ(config.max_size, 20);
    EXPECT_EQ(config.max_backups, 5);
    EXPECT_EQ(config.max_age, 30);
    EXPECT_EQ(config.filler, "-");
    EXPECT_EQ(config.destination, FileDestination());

    // The line goes through the pointer obtained before the update, and is read back without
    // closing the logger.
    held->Debug("tx", "to the file");
    const std::string content = dir.Read("logs/updated-" + std::to_string(order) + ".log");
    EXPECT_NE(content.find(" new-svc tx logger/logger_test.cc:"), std::string::npos) << content;
    EXPECT_TRUE(content.ends_with(": DEBUG  to the file\n")) << content;
  }
}

TEST(LoggerTest, DefaultsComeFromTheProgramPath) {
  const std::string original = ProgramPath();
  const struct {
    std::string argv0, name, want;
  } cases[] = {
      {"./bin/prog", "", "bin/prog.log"},
      {"./bin/prog", "prog", "bin/prog.log"},
      {"./bin/prog", "my svc ", "bin/prog-mysvc.log"},
      {"/usr/bin/prog", "", "/usr/bin/prog.log"},
      {"prog", "", "prog.log"},
  };
  // Uses EXPECT only: a fatal assertion would leave the test before the original path is restored,
  // and later tests read that path.
  for (const auto& c : cases) {
    SetProgramPath(c.argv0);
    EXPECT_EQ(ProgramBaseName(), "prog");
    EXPECT_EQ(DefaultFileName(c.name), c.want) << c.argv0 << " " << c.name;
  }
  SetProgramPath(original);
}

TEST(LoggerTest, ProgramLoggerIsCreatedOnFirstUse) {
  EXPECT_EQ(ProgramBaseName(), "pavlet_logger_tests");  // from the process's own command line
  const std::shared_ptr<Log> log = GetViaName("");
  EXPECT_EQ(Get(), log);
  EXPECT_EQ(GetViaName("pavlet_logger_tests"), log);
  const Config& config = log->config();
  EXPECT_EQ(config.name, "pavlet_logger_tests");
  EXPECT_EQ(config.service_name, "pavlet_logger_tests");
  EXPECT_EQ(config.file_name, DefaultFileName(""));
  EXPECT_EQ(log->Level(), InfoLevel());
  EXPECT_NE(std::dynamic_pointer_cast<RotatingFile>(log->GetWriter()), nullptr);
  // This logger is registered together with the registry itself, so it is found without a Create.
  EXPECT_EQ(GetViaName("Discard-Logger")->config().destination, DiscardDestination());
}

TEST(LoggerTest, UnknownNameStopsTheProcessWithAMessageOnStandardErrorOnly) {
  // Runs in a child because the lookup aborts the process, which would take the test program with
  // it.
  ChildRun child = RunInChild([] { GetViaName("nobody"); });
  EXPECT_FALSE(child.signal == 0 && child.status == 0);
  EXPECT_EQ(child.out, "");
  EXPECT_NE(child.err.find("logger with Name: nobody does not exist"), std::string::npos);
}

}  // namespace
}  // namespace pavlet::logger
