#include "ai/sandbox/exec_audit.hpp"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log/secret_hooks.hpp"
#include "log/test_support.hpp"

namespace zelt::sandbox {
namespace {

namespace fs = std::filesystem;

class ExecAuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(exec_audit_path());
    fs::remove(fs::path(exec_audit_path().string() + ".1"));
  }
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(exec_audit_path());
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

TEST_F(ExecAuditTest, RecordHasTheFourKeysInOrder) {
  append_exec_audit("shell", "run_shell", "ls -la");
  const std::string line = log::testing::read_file(exec_audit_path());
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\{"detail":"ls -la","kind":"shell","name":"run_shell","ts":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d"\}\n)")))
      << line;
}

TEST_F(ExecAuditTest, LongDetailsAreCutAndJsonDetailsRedacted) {
  // The secret guard's redaction, reduced to masking one known key.
  log::install_secret_guard_hooks({.redact_secrets_in_text =
                                       [](std::string_view text) {
                                         std::string out(text);
                                         const std::string key = "sk-abcdefghijklmnopqrstuvwxyz0123456789";
                                         for (auto at = out.find(key); at != std::string::npos; at = out.find(key))
                                           out.replace(at, key.size(), "sk-****");
                                         return out;
                                       },
                                   .scan_shell_command_secrets = {}});
  append_exec_audit("shell", "run_shell", std::string(2000, 'x'));
  append_exec_audit("shell", "run_shell", std::string(2001, 'y'));
  append_exec_audit("plugin", "p", R"({"token": "sk-abcdefghijklmnopqrstuvwxyz0123456789", "path": "/tmp/x"})");
  const auto lines = records();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["detail"], std::string(2000, 'x'));
  EXPECT_EQ(lines[1]["detail"], std::string(2000, 'y') + "…");
  const auto detail = nlohmann::json::parse(lines[2]["detail"].get<std::string>());
  EXPECT_EQ(detail["path"], "/tmp/x");
  EXPECT_EQ(detail["token"], "sk-****");
  log::reset_secret_guard_hooks();
}

TEST_F(ExecAuditTest, RotatesAtExactlyEightMebibytes) {
  const fs::path rotated = exec_audit_path().string() + ".1";
  for (const std::uintmax_t size : {kExecAuditRotateBytes - 1, kExecAuditRotateBytes}) {
    SCOPED_TRACE(size);
    fs::remove(rotated);
    fs::create_directories(exec_audit_path().parent_path());
    { std::ofstream(exec_audit_path(), std::ios::trunc) << std::string(size, 'a'); }
    append_exec_audit("hook", "h", "x");
    const bool rotates = size == kExecAuditRotateBytes;
    EXPECT_EQ(fs::exists(rotated), rotates);
    if (rotates) {
      EXPECT_EQ(fs::file_size(rotated), size);
      EXPECT_EQ(records().size(), 1u);
    } else {
      EXPECT_GT(fs::file_size(exec_audit_path()), size);
    }
  }
}

TEST(CommandTemplateTest, SuspiciousFragments) {
  const struct {
    const char* text;
    std::optional<std::string> refusal;
  } cases[] = {
      {"npm test", std::nullopt},
      {"echo $(whoami)", "命令模板含可疑片段「$(」"},
      {"ls &&RM -rf x", "命令模板含可疑片段「&&rm 」"},
      {"echo `date` now", "命令模板含可疑片段「` 」"},
      {"echo `date`", std::nullopt},
      {"cat x > /dev/null", "命令模板含可疑片段「> /dev/」"},
      {"cat x 2>/dev/null", "命令模板含可疑片段「2>/dev/」"},
      {"ls\nrm", "命令含非法字符"},
      {"npm test\n", std::nullopt},
      {"   ", "命令模板为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_dangerous_command_fragment(c.text), c.refusal);
  }
}

}  // namespace
}  // namespace zelt::sandbox
