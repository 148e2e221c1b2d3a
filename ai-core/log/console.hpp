// Console diagnostics: events meant for the person watching the program's standard output, apart
// from the log files. Each event has a level and a target (by convention "zelt_agent" and below,
// e.g. "zelt_agent::server"); a filter of directives decides which events show. The log files
// are not affected by the filter, and console events do not reach the files.
//
// Directives are comma-separated: "target=level", a bare "level" (every target), or a bare
// "target" (every level of it). Levels are trace, debug, info, warn, error and off, in any
// letter case. A directive's target covers every event target that begins with it; the longest
// covering target decides, a bare level applies where none covers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace zelt::log {

enum class ConsoleLevel { Trace, Debug, Info, Warn, Error };

// The directive the program adds to the console filter.
inline constexpr std::string_view kDefaultConsoleDirective = "zelt_agent=info";

// The environment variable that supplies extra directives.
inline constexpr std::string_view kConsoleFilterVariable = "ZELT_LOG";

struct ConsoleDirective {
  std::optional<std::string> target;      // none: every target
  std::optional<ConsoleLevel> least_level;  // the least severe level shown; none: off
  bool operator==(const ConsoleDirective&) const = default;
};

class ConsoleFilter {
 public:
  // Parses `directives` leniently: an empty piece is skipped, a piece that can't be parsed is
  // skipped after `report("ignoring `<piece>`: <reason>\n")`. When nothing usable remains, the
  // filter starts from "error" (ERROR for every target). Then `added` is parsed (it must be
  // valid) and replaces a directive for the same target.
  static ConsoleFilter parse(std::string_view directives, std::string_view added,
                             const std::function<void(std::string_view line)>& report);

  bool enabled(ConsoleLevel level, std::string_view target) const;
  const std::vector<ConsoleDirective>& directives() const { return directives_; }

 private:
  std::vector<ConsoleDirective> directives_;
};

struct ConsoleOptions {
  ConsoleFilter filter;
  bool colour = true;
  base::WallClock clock = base::system_wall_clock();
  std::function<void(std::string_view line)> output;  // standard output when empty
};

// "2025-03-07T14:05:09.123456Z  INFO zelt_agent::server: message" and a line feed (UTC), with
// the level coloured and the target dimmed when `colour` is set.
std::string format_console_line(base::WallTime when, ConsoleLevel level, std::string_view target,
                                std::string_view message, bool colour);

// One console output: filters, formats and writes events. Any thread.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(ConsoleOptions options);
  void event(ConsoleLevel level, std::string_view target, std::string_view message) const;

 private:
  ConsoleOptions options_;
};

// The options the program uses: directives from `kConsoleFilterVariable` plus `added`, the
// "ignoring" lines on standard error, colour unless NO_COLOR is set to a non-empty value.
ConsoleOptions console_options_from_environment(std::string_view added = kDefaultConsoleDirective);

// Installs the console output for the whole process; only the first call has an effect. Any
// thread.
void install_console_diagnostics(ConsoleOptions options);

// Shows one event when the installed filter lets it through (nothing before installation). The
// message is redacted like a log line first. Any thread; lines are written whole.
void console_event(ConsoleLevel level, std::string_view target, std::string_view message);

}  // namespace zelt::log
