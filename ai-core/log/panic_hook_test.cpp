#include "log/panic_hook.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/tail.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

using testing::read_file;
using testing::run_in_child;

TEST(PanicHookTest, PayloadTextOfTextsAndOfAnythingElse) {
  const struct {
    const char* name;
    std::exception_ptr payload;
    const char* expected;
  } cases[] = {
      {"std::exception", std::make_exception_ptr(std::runtime_error("disk gone")), "disk gone"},
      {"const char*", std::make_exception_ptr("literal"), "literal"},
      {"std::string", std::make_exception_ptr(std::string("owned")), "owned"},
      {"a number", std::make_exception_ptr(42), "unknown panic payload"},
      {"none", nullptr, "unknown panic payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_payload_text(c.payload), c.expected);
  }
  EXPECT_EQ(failure_message("boom", FailureLocation{"src/a.cpp", 12}), "boom\n@ src/a.cpp:12");
  EXPECT_EQ(failure_message("boom", std::nullopt), "boom\n@ unknown");
}

// An exception that leaves a thread ends the process with 101 after the hook has written the
// ERROR line, recorded the incident and shown the message box.
TEST(PanicHookTest, UncaughtExceptionInAThreadIsLoggedShownAndEndsWith101) {
  zelt::testing::ScopedTempDir dir;
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    init_log_files();
    set_incident_recorder([&](std::string_view message) {
      testing::write_file(dir / "incident.txt", std::string(message));
    });
    std::thread([] { throw std::runtime_error("worker exploded"); }).join();
    return 0;
  });
  EXPECT_EQ(child.exit_code, kFailureExitCode);
  EXPECT_EQ(child.stderr_text, "Zelt Agent 错误 [error]: worker exploded\n@ unknown\n");
  EXPECT_EQ(read_file(dir / "incident.txt"), "worker exploded\n@ unknown");
  const auto lines = tail_lines(dir / "logs" / "zelt-agent.log", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("[ERROR] [panic] worker exploded")) << lines[0];
  EXPECT_EQ(lines[1], "@ unknown");
}

TEST(PanicHookTest, CaughtThreadFailureIsReportedWithItsLocationAndTheProcessGoesOn) {
  zelt::testing::ScopedTempDir dir;
  int line = 0;
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    init_log_files();
    try {
      throw std::string("task failed");
    } catch (...) {
      line = __LINE__ + 1;
      report_thread_failure(std::current_exception());
    }
    info("app", fmt::format("still running {}", line));
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
  const auto lines = tail_lines(dir / "logs" / "zelt-agent.log", 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("[ERROR] [panic] task failed")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("@ ") && lines[1].ends_with("panic_hook_test.cpp:" +
                                                               lines[2].substr(lines[2].rfind(' ') + 1)))
      << lines[1];
  EXPECT_TRUE(child.stderr_text.starts_with("Zelt Agent 错误 [error]: task failed\n@ "));
}

TEST(PanicHookTest, QuietSetUpInstallsNoHook) {
  zelt::testing::ScopedTempDir dir;
  const auto child = run_in_child([&] {
    ::setenv("ZELT_DATA_DIR", dir.path().c_str(), 1);
    info("app", "quiet");
    report_thread_failure(std::make_exception_ptr(std::runtime_error("nobody listens")));
    return 0;
  });
  ASSERT_EQ(child.exit_code, 0);
  EXPECT_TRUE(child.stderr_text.starts_with("zelt-agent: nobody listens\n@ ")) << child.stderr_text;
  const auto lines = tail_lines(dir / "logs" / "zelt-agent.log", 5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[app] quiet"));
}

}  // namespace
}  // namespace zelt::log
