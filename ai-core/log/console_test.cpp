#include "log/console.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::log {
namespace {

struct Filtered {
  ConsoleFilter filter;
  std::string reports;
};

Filtered parse(std::string_view variable) {
  Filtered f;
  f.filter = ConsoleFilter::parse(variable, kDefaultConsoleDirective,
                                  [&](std::string_view line) { f.reports += line; });
  return f;
}

TEST(ConsoleFilterTest, VariablePlusTheProgramsOwnDirective) {
  using L = ConsoleLevel;
  const struct {
    const char* variable;
    L level;
    const char* target;
    bool shown;
  } cases[] = {
      // Unset: ERROR everywhere, INFO for zelt_agent and everything beginning with it.
      {"", L::Error, "http_client", true},
      {"", L::Warn, "http_client", false},
      {"", L::Info, "zelt_agent", true},
      {"", L::Info, "zelt_agent_server::routes", true},
      {"", L::Debug, "zelt_agent", false},
      // A bare level applies to every target the added directive does not cover.
      {"debug", L::Debug, "http_client", true},
      {"debug", L::Trace, "http_client", false},
      {"debug", L::Debug, "zelt_agent::server", false},
      // The variable's own directive for zelt_agent is replaced by the added one.
      {"zelt_agent=debug", L::Debug, "zelt_agent", false},
      {"zelt_agent=debug", L::Warn, "other", false},
      // The longest covering target decides.
      {"warn,zelt_agent::tasks=trace", L::Trace, "zelt_agent::tasks::run", true},
      {"warn,zelt_agent::tasks=trace", L::Debug, "zelt_agent::server", false},
      {"warn,http_client=off", L::Error, "http_client::pool", false},
      {"WARN , tls=Error", L::Warn, "net", true},
      // Only unparsable directives: as if unset.
      {"zelt_agent=loud", L::Warn, "http_client", false},
      {"zelt_agent=loud", L::Info, "zelt_agent", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " / " + c.target);
    EXPECT_EQ(parse(c.variable).filter.enabled(c.level, c.target), c.shown);
  }
}

TEST(ConsoleFilterTest, UnparsableDirectivesAreReportedAndSkipped) {
  const auto f = parse("info,=debug,a b=info,x=loud,,ok=warn");
  EXPECT_EQ(f.reports,
            "ignoring `=debug`: missing target before `=`\n"
            "ignoring `a b=info`: invalid target `a b`\n"
            "ignoring `x=loud`: invalid level `loud`\n");
  EXPECT_EQ(f.filter.directives(),
            (std::vector<ConsoleDirective>{{std::nullopt, ConsoleLevel::Info},
                                           {"ok", ConsoleLevel::Warn},
                                           {"zelt_agent", ConsoleLevel::Info}}));
}

TEST(ConsoleOutputTest, WritesFilteredRedactedLinesWithOrWithoutColour) {
  install_secret_guard_hooks({.redact_secrets_in_text =
                                  [](std::string_view t) {
                                    std::string s(t);
                                    if (auto p = s.find("hunter2"); p != std::string::npos)
                                      s.replace(p, 7, "***");
                                    return s;
                                  },
                              .scan_shell_command_secrets = {}});
  const auto when = base::WallTime(std::chrono::seconds(1741356309)) + std::chrono::microseconds(42);
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    std::vector<std::string> lines;
    ConsoleOptions options;
    options.filter = parse("").filter;
    options.colour = colour;
    options.clock = [when] { return when; };
    options.output = [&](std::string_view line) { lines.emplace_back(line); };
    ConsoleOutput out(std::move(options));
    out.event(ConsoleLevel::Info, "zelt_agent::server", "listening, password hunter2");
    out.event(ConsoleLevel::Info, "http_client", "hidden");
    ASSERT_EQ(lines.size(), 1u);
    if (colour) {
      EXPECT_EQ(lines[0], "\x1b[2m2025-03-07T14:05:09.000042Z\x1b[0m \x1b[32m INFO\x1b[0m "
                          "\x1b[2mzelt_agent::server:\x1b[0m listening, password ***\n");
    } else {
      EXPECT_EQ(lines[0], "2025-03-07T14:05:09.000042Z  INFO zelt_agent::server: listening, password ***\n");
    }
  }
  reset_secret_guard_hooks();
}

TEST(ConsoleOutputTest, EnvironmentGivesDirectivesAndColour) {
  const struct {
    std::optional<std::string> no_colour;
    bool colour;
  } cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_colour.value_or("(unset)"));
    zelt::testing::ScopedEnv no_colour("NO_COLOR", c.no_colour);
    zelt::testing::ScopedEnv directives(std::string(kConsoleFilterVariable), "debug,=x");
    ::testing::internal::CaptureStderr();
    const ConsoleOptions options = console_options_from_environment();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ignoring `=x`: missing target before `=`\n");
    EXPECT_EQ(options.colour, c.colour);
    EXPECT_TRUE(options.filter.enabled(ConsoleLevel::Debug, "db"));
    EXPECT_FALSE(options.filter.enabled(ConsoleLevel::Debug, "zelt_agent"));
  }
}

}  // namespace
}  // namespace zelt::log
