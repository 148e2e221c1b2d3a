#include "log/console.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "log/redaction.hpp"
#include "log/rotation.hpp"

namespace zelt::log {
namespace {

struct ParsedLevel {
  bool known = false;
  std::optional<ConsoleLevel> level;  // none: off
};

ParsedLevel parse_level(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return {true, ConsoleLevel::Trace};
  if (lower == "debug") return {true, ConsoleLevel::Debug};
  if (lower == "info") return {true, ConsoleLevel::Info};
  if (lower == "warn") return {true, ConsoleLevel::Warn};
  if (lower == "error") return {true, ConsoleLevel::Error};
  if (lower == "off") return {true, std::nullopt};
  return {};
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A directive, or the reason it can't be one.
std::variant<ConsoleDirective, std::string> parse_directive(std::string_view piece) {
  if (const auto eq = piece.find('='); eq != std::string_view::npos) {
    const auto target = piece.substr(0, eq);
    const auto level = piece.substr(eq + 1);
    if (target.empty()) return std::string("missing target before `=`");
    if (!valid_target(target)) return fmt::format("invalid target `{}`", target);
    const ParsedLevel parsed = parse_level(level);
    if (!parsed.known) return fmt::format("invalid level `{}`", level);
    return ConsoleDirective{std::string(target), parsed.level};
  }
  if (const ParsedLevel parsed = parse_level(piece); parsed.known)
    return ConsoleDirective{std::nullopt, parsed.level};
  if (!valid_target(piece)) return fmt::format("invalid target `{}`", piece);
  return ConsoleDirective{std::string(piece), ConsoleLevel::Trace};
}

std::string_view level_name(ConsoleLevel level) {
  switch (level) {
    case ConsoleLevel::Trace: return "TRACE";
    case ConsoleLevel::Debug: return "DEBUG";
    case ConsoleLevel::Info: return "INFO";
    case ConsoleLevel::Warn: return "WARN";
    case ConsoleLevel::Error: return "ERROR";
  }
  return "INFO";
}

std::string_view level_colour(ConsoleLevel level) {
  switch (level) {
    case ConsoleLevel::Trace: return "\x1b[35m";
    case ConsoleLevel::Debug: return "\x1b[34m";
    case ConsoleLevel::Info: return "\x1b[32m";
    case ConsoleLevel::Warn: return "\x1b[33m";
    case ConsoleLevel::Error: return "\x1b[31m";
  }
  return "";
}

void write_stdout(std::string_view line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct ProcessConsole {
  std::once_flag installed;
  std::atomic<const ConsoleOutput*> output{nullptr};
};

ProcessConsole& process_console() {
  static ProcessConsole* console = new ProcessConsole();  // never destroyed, see log.cpp
  return *console;
}

}  // namespace

ConsoleFilter ConsoleFilter::parse(std::string_view directives, std::string_view added,
                                   const std::function<void(std::string_view line)>& report) {
  ConsoleFilter filter;
  std::string_view rest = directives;
  while (true) {
    const auto comma = rest.find(',');
    const auto piece = trim(rest.substr(0, comma));
    if (!piece.empty()) {
      auto parsed = parse_directive(piece);
      if (auto* d = std::get_if<ConsoleDirective>(&parsed)) {
        filter.directives_.push_back(std::move(*d));
      } else if (report) {
        report(fmt::format("ignoring `{}`: {}\n", piece, std::get<std::string>(parsed)));
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (filter.directives_.empty())
    filter.directives_.push_back(ConsoleDirective{std::nullopt, ConsoleLevel::Error});

  auto extra = parse_directive(trim(added));
  if (auto* d = std::get_if<ConsoleDirective>(&extra)) {
    std::erase_if(filter.directives_,
                  [&](const ConsoleDirective& existing) { return existing.target == d->target; });
    filter.directives_.push_back(std::move(*d));
  }
  return filter;
}

bool ConsoleFilter::enabled(ConsoleLevel level, std::string_view target) const {
  const ConsoleDirective* best = nullptr;
  for (const auto& d : directives_) {
    if (d.target) {
      if (!target.starts_with(*d.target)) continue;
      if (!best || !best->target || best->target->size() <= d.target->size()) best = &d;
    } else if (!best || !best->target) {
      best = &d;
    }
  }
  return best && best->least_level && level >= *best->least_level;
}

std::string format_console_line(base::WallTime when, ConsoleLevel level, std::string_view target,
                                std::string_view message, bool colour) {
  const auto since_epoch = when.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - secs);
  const time_t t = static_cast<time_t>(secs.count());
  struct tm utc {};
  gmtime_r(&t, &utc);
  const std::string stamp =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros.count());
  if (!colour) return fmt::format("{} {:>5} {}: {}\n", stamp, level_name(level), target, message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{:>5}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp,
                     level_colour(level), level_name(level), target, message);
}

ConsoleOutput::ConsoleOutput(ConsoleOptions options) : options_(std::move(options)) {}

void ConsoleOutput::event(ConsoleLevel level, std::string_view target,
                          std::string_view message) const {
  if (!options_.filter.enabled(level, target)) return;
  try {
    const std::string line = format_console_line(options_.clock(), level, target,
                                                 redact_for_log(message), options_.colour);
    if (options_.output) options_.output(line);
    else write_stdout(line);
  } catch (...) {
    // Console output is best effort, like the log.
  }
}

ConsoleOptions console_options_from_environment(std::string_view added) {
  const char* directives = std::getenv(std::string(kConsoleFilterVariable).c_str());
  const char* no_colour = std::getenv("NO_COLOR");
  ConsoleOptions options;
  options.filter = ConsoleFilter::parse(directives ? directives : "", added, write_error_line);
  options.colour = !(no_colour && *no_colour);
  return options;
}

void install_console_diagnostics(ConsoleOptions options) {
  auto& console = process_console();
  std::call_once(console.installed, [&] {
    console.output.store(new ConsoleOutput(std::move(options)), std::memory_order_release);
  });
}

void console_event(ConsoleLevel level, std::string_view target, std::string_view message) {
  if (const ConsoleOutput* output = process_console().output.load(std::memory_order_acquire))
    output->event(level, target, message);
}

}  // namespace zelt::log
