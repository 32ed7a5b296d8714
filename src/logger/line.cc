#include "logger/line.h"

#include <fmt/format.h>

#include "common/strings.h"
#include "logger/logger.h"

namespace pavlet::logger {

std::string_view ShortSourcePath(std::string_view path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return path;
  const std::size_t second = path.rfind('/', last - 1);
  if (second == std::string_view::npos) return path;
  return path.substr(second + 1);
}

std::string FormatLine(const LineFields& f) {
  const CivilTime c = ToCivil(f.time);
  const char* file = f.at.file_name();
  const bool known = file != nullptr && file[0] != '\0';
  std::string line =
      fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}.{:06d} {} {} {} {}:{}: {} ", c.year,
                  c.month, c.day, c.hour, c.minute, c.second, c.nanos / 1000, f.host, f.service,
                  Shortened(f.tx, kMaxShownTransactionBytes),
                  known ? ShortSourcePath(file) : std::string_view("????"), known ? f.at.line() : 0,
                  f.level->name);
  if (f.has_code) {
    line.append(f.code);
    line += ' ';
  }
  // A line end inside the message continues it on a line that begins with a tab: text from a
  // request or a data centre cannot pass for a line of its own.
  std::string_view message = f.message;
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  for (std::size_t end = message.find('\n'); end != std::string_view::npos;
       end = message.find('\n')) {
    line.append(message.substr(0, end + 1));
    line += '\t';
    message.remove_prefix(end + 1);
  }
  line.append(message);
  line += '\n';
  // Messages carry outside text (request IDs, answers of the data centre): a reader of the log
  // in a terminal must not get its control sequences.
  return EscapeControls(line, "\t\n");
}

}  // namespace pavlet::logger
