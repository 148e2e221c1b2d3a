#include "log/log_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/redaction.hpp"
#include "log/rotation.hpp"
#include "log/secret_hooks.hpp"
#include "log/tail.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

using testing::read_file;
using testing::SteppingClock;

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    reset_secret_guard_hooks();
    set_thread_secret_scope({});
  }

  LogFile& open(LogFileKind kind = LogFileKind::Main, LogFileOptions options = {}) {
    options.clock = clock_.clock();
    files_.push_back(std::make_unique<LogFile>(kind, dir_ / "zelt-agent.log", std::move(options)));
    return *files_.back();
  }
  std::string contents() const { return read_file(dir_ / "zelt-agent.log"); }

  zelt::testing::ScopedTempDir dir_;
  SteppingClock clock_;
  std::vector<std::unique_ptr<LogFile>> files_;
};

TEST_F(LogFileTest, WritesTheExactLineFormat) {
  LogFile& log = open();
  log.write(Level::Info, "app", "started");
  log.write(Level::Warn, "paths", "first\nsecond");
  log.write(Level::Error, "ai.session", "failed: 100%");
  EXPECT_EQ(contents(), "[" + SteppingClock::stamp(0) + "] [INFO ] [app] started\n" +
                            "[" + SteppingClock::stamp(1) + "] [WARN ] [paths] first\nsecond\n" +
                            "[" + SteppingClock::stamp(2) + "] [ERROR] [ai.session] failed: 100%\n");
}

TEST_F(LogFileTest, FoldsRepeatsIntoOneSummaryBeforeTheNextDifferentLine) {
  LogFile& log = open();
  log.write(Level::Warn, "net", "retrying");  // reading 0
  log.write(Level::Warn, "net", "retrying");  // reading 1
  log.write(Level::Warn, "net", "retrying");  // reading 2
  log.write(Level::Info, "net", "connected");  // reading 3
  EXPECT_EQ(contents(), "[" + SteppingClock::stamp(0) + "] [WARN ] [net] retrying\n" +
                            "[" + SteppingClock::stamp(3) + "] [WARN ] [net] ⟳ 上一行重复 2 次（至 " +
                            SteppingClock::stamp(2) + "）\n" + "[" + SteppingClock::stamp(3) +
                            "] [INFO ] [net] connected\n");
}

TEST_F(LogFileTest, OnlyEqualLevelTargetAndMessageAreRepeats) {
  const struct {
    const char* name;
    Level level;
    const char* target;
    const char* message;
  } cases[] = {
      {"other target", Level::Info, "b", "same"},
      {"other level", Level::Warn, "a", "same"},
      {"other message", Level::Info, "a", "Same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelt::testing::ScopedTempDir dir;
    LogFile log(LogFileKind::Main, dir / "f.log", {});
    log.write(Level::Info, "a", "same");
    log.write(c.level, c.target, c.message);
    const auto lines = tail_lines(dir / "f.log", 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(std::string(c.target) + "] " + c.message)) << lines[1];
  }
}

TEST_F(LogFileTest, CutsMainLogMessagesAtThreeHundredCharacters) {
  // Two-byte characters, so a cut by bytes would show.
  std::string exact, over;
  for (int i = 0; i < 300; ++i) exact += "é";
  over = exact + "x";
  LogFile& log = open();
  log.write(Level::Info, "t", exact);
  log.write(Level::Info, "t", over);
  const auto lines = tail_lines(dir_ / "zelt-agent.log", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[" + SteppingClock::stamp(0) + "] [INFO ] [t] " + exact);
  EXPECT_EQ(lines[1], "[" + SteppingClock::stamp(1) + "] [INFO ] [t] " + exact +
                          "…（截断，原长 301 字符）");
}

TEST_F(LogFileTest, ChatLogNeitherCutsNorFolds) {
  const std::string long_text(400, 'a');
  LogFile& log = open(LogFileKind::Chat);
  log.write(Level::Info, "ide.chat", long_text);
  log.write(Level::Info, "ide.chat", long_text);
  const auto lines = tail_lines(dir_ / "zelt-agent.log", 5);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[" + SteppingClock::stamp(1) + "] [INFO ] [ide.chat] " + long_text);
}

TEST_F(LogFileTest, RedactsBeforeWritingAndFoldsTheRedactedText) {
  std::vector<std::string> scanned;
  std::vector<SecretScope> scopes;
  install_secret_guard_hooks({
      .redact_secrets_in_text =
          [&](std::string_view text) {
            scopes.push_back(thread_secret_scope());
            std::string out(text);
            for (auto pos = out.find("sk-live-1"); pos != std::string::npos; pos = out.find("sk-live-1"))
              out.replace(pos, 9, "sk-***");
            for (auto pos = out.find("sk-live-2"); pos != std::string::npos; pos = out.find("sk-live-2"))
              out.replace(pos, 9, "sk-***");
            return out;
          },
      .scan_shell_command_secrets = [&](std::string_view text) { scanned.emplace_back(text); },
  });
  secret_scope_guard("caller", false);
  LogFile& log = open();
  log.write(Level::Info, "shell", "curl -H token:sk-live-1");
  log.write(Level::Info, "shell", "curl -H token:sk-live-2");  // the same once masked
  log.write(Level::Info, "shell", "done");

  const std::string text = contents();
  EXPECT_EQ(text.find("sk-live"), std::string::npos) << text;
  EXPECT_NE(text.find("curl -H token:sk-***"), std::string::npos);
  EXPECT_NE(text.find("⟳ 上一行重复 1 次"), std::string::npos);
  EXPECT_EQ(scanned.front(), "curl -H token:sk-live-1");
  ASSERT_FALSE(scopes.empty());
  EXPECT_EQ(scopes.front(), (SecretScope{"系统日志", true}));
  EXPECT_EQ(thread_secret_scope(), (SecretScope{"caller", false}));  // restored
}

TEST_F(LogFileTest, WritesThePlaceholderWhenRedactionCannotRun) {
  LogFile* self = nullptr;
  install_secret_guard_hooks({
      .redact_secrets_in_text =
          [&](std::string_view text) -> std::string {
            if (text == "throws") throw std::runtime_error("guard broken");
            // The secret guard logs while it redacts: that inner line must not recurse.
            if (text == "recurses") self->write(Level::Warn, "secret_guard", "inner sk-live");
            return std::string(text);
          },
      .scan_shell_command_secrets = {},
  });
  LogFile& log = open();
  self = &log;
  {
    VaultLockDepthGuard vault_locked;
    log.write(Level::Info, "vault", "value sk-live");
  }
  log.write(Level::Info, "a", "throws");
  log.write(Level::Info, "b", "recurses");
  const auto lines = tail_lines(dir_ / "zelt-agent.log", 10);
  const std::string placeholder(kRedactionPlaceholder);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with("[vault] " + placeholder)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[a] " + placeholder)) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("[secret_guard] " + placeholder)) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("[b] recurses")) << lines[3];
}

TEST_F(LogFileTest, KeepsTheFileValidUtf8WhateverBytesArrive) {
  LogFile& log = open();
  log.write(Level::Info, "t\xff", "bad \xc3 byte");
  const auto lines = tail_lines(dir_ / "zelt-agent.log", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[t\uFFFD] bad \uFFFD byte")) << lines[0];
}

TEST_F(LogFileTest, RotatesBeforeWritingAndKeepsTheNewLine) {
  LogFileOptions options;
  options.rotation = {.max_bytes = 400, .keep_bytes = 200, .search_bytes = 64};
  LogFile& log = open(LogFileKind::Main, options);
  for (int i = 0; i < 12; ++i) log.write(Level::Info, "t", fmt::format("line {:02} {}", i, std::string(20, '.')));
  const std::string kept = contents();
  const std::string copy = read_file(rotation_copy_path(dir_ / "zelt-agent.log"));
  EXPECT_LE(kept.size(), 400u + 60u);
  EXPECT_FALSE(copy.empty());
  EXPECT_NE(kept.find("line 11"), std::string::npos);
  EXPECT_EQ(kept.find("line 00"), std::string::npos);
  EXPECT_EQ(kept.front(), '[');  // cut after a line break
}

}  // namespace
}  // namespace zelt::log
