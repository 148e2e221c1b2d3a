#include "ai/tool_verify/completion_check.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tool_verify/artifact_freshness.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::verify {
namespace {

namespace fs = std::filesystem;
using config::CompletionCriteria;
using config::DodLevel;

CompletionCriteria tested_criteria(DodLevel level) {
  CompletionCriteria c;
  c.level = level;
  c.tests_must_pass = true;
  return c;
}

VerificationEvidence code_write(std::vector<std::string> files, std::uint64_t lines) {
  VerificationEvidence e;
  e.written_files = std::move(files);
  e.changed_lines = lines;
  return e;
}

TEST(CompletionCheck, GateAndLevelOff) {
  CompletionCriteria off;
  off.level = DodLevel::Off;
  off.tests_must_pass = true;
  auto e = code_write({"src/a.rs"}, 100);
  e.tests_ran = true;
  EXPECT_EQ(check_batch_write_scope(off, e, WriteLevel::Code), std::nullopt);
  off.allowed_path_prefixes = {"lib"};
  EXPECT_EQ(check_batch_write_scope(off, e, WriteLevel::Code), "DoD 未满足：写入路径不在允许范围: src/a.rs");
  CompletionCriteria nothing_demanded;
  EXPECT_FALSE(completion_criteria_active(nothing_demanded));
  EXPECT_EQ(check_batch_write_scope(nothing_demanded, e, WriteLevel::Code), std::nullopt);
}

TEST(CompletionCheck, UnmetItemsByLevel) {
  auto criteria = tested_criteria(DodLevel::High);
  criteria.max_diagnostics = 1;
  criteria.allowed_path_prefixes = {"src"};
  const struct {
    const char* name;
    WriteLevel level;
    VerificationEvidence evidence;
    std::optional<std::string> note;
  } cases[] = {
      {"tests never ran", WriteLevel::Code, code_write({"src/a.rs"}, 50), "DoD 未满足：测试未运行"},
      {"tests stale", WriteLevel::Code,
       [] {
         auto e = code_write({"src/a.rs"}, 50);
         e.tests_stale = true;
         return e;
       }(),
       "DoD 未满足：测试未运行（**此前跑过，但之后又改动了文件** —— 旧结论已作废，请重新运行）"},
      {"tests failed", WriteLevel::Code,
       [] {
         auto e = code_write({"src/a.rs"}, 50);
         e.tests_ran = true;
         return e;
       }(),
       "DoD 未满足：测试未通过"},
      {"diagnostics above the bound and a write outside", WriteLevel::Code,
       [] {
         auto e = code_write({"src/a.rs", "src2/b.rs"}, 50);
         e.tests_ran = e.tests_passed = true;
         e.diagnostics_counts = DiagnosticsCounts{3, 0};
         e.diagnostics_error_count = 0;
         return e;
       }(),
       "DoD 未满足：诊断错误 3 超过上限 1；写入路径不在允许范围: src2/b.rs"},
      {"stale artifact", WriteLevel::Code,
       [] {
         auto e = code_write({"src/a.rs"}, 50);
         e.tests_ran = e.tests_passed = true;
         e.artifacts_checked = true;
         return e;
       }(),
       "DoD 未满足：构建/打包产物不新鲜（早于本轮最后一次写入）"},
      {"script without smoke run", WriteLevel::Script, code_write({"src/run.sh"}, 3),
       "DoD 未满足：smoke 验证未执行（脚本类写入：请执行一次并确认 exit=0）"},
      {"config without syntax check", WriteLevel::Config, code_write({"src/a.json"}, 3), "DoD 未满足：配置语法校验未通过"},
      {"docs only", WriteLevel::Doc, code_write({"src/a.md"}, 3), std::nullopt},
      {"all met", WriteLevel::Code,
       [] {
         auto e = code_write({"src/a.rs"}, 50);
         e.tests_ran = e.tests_passed = true;
         return e;
       }(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_batch_write_scope(criteria, c.evidence, c.level), c.note);
  }
}

TEST(CompletionCheck, DocumentationSuffixAndUnavailableEnvironmentRelax) {
  auto criteria = tested_criteria(DodLevel::High);
  criteria.doc_file_extensions = {"MD"};
  criteria.allowed_path_prefixes = {"src"};
  EXPECT_EQ(check_batch_write_scope(criteria, code_write({"src/a.md", "src/run.cmd"}, 9), WriteLevel::Code), std::nullopt);
  auto e = code_write({"src/a.rs", "out/b.rs"}, 90);
  e.unavailable_reason = "command not found";
  EXPECT_EQ(check_batch_write_scope(criteria, e, WriteLevel::Code), "DoD 未满足：写入路径不在允许范围: out/b.rs");
  criteria.allow_skip_when_unavailable = false;
  EXPECT_EQ(check_batch_write_scope(criteria, e, WriteLevel::Code),
            "DoD 未满足：测试未运行；写入路径不在允许范围: out/b.rs");
}

TEST(CompletionCheck, SmallChangeExemptionAtLowAndMediumOnly) {
  const auto low = tested_criteria(DodLevel::Low);
  EXPECT_EQ(small_change_exemption(low, code_write({"src/a.rs", "src/b.rs"}, 20), WriteLevel::Code),
            (std::pair<std::uint64_t, std::uint64_t>{20, 2}));
  EXPECT_EQ(small_change_exemption(low, code_write({"src/a.rs", "SRC\\A.rs"}, 3), WriteLevel::Code),
            (std::pair<std::uint64_t, std::uint64_t>{3, 1}));
  const struct {
    const char* name;
    VerificationEvidence evidence;
  } refused[] = {
      {"21 lines", code_write({"src/a.rs"}, 21)},
      {"third file", code_write({"src/a.rs", "src/b.rs", "src/c.rs"}, 3)},
      {"guarded name", code_write({"src/auth.rs"}, 1)},
      {"migrations folder", code_write({"db/migrations/0001.rs"}, 1)},
      {"test file", code_write({"src/a_test.go"}, 1)},
      {"failed tests", [] {
         auto e = code_write({"src/a.rs"}, 1);
         e.tests_ran = true;
         return e;
       }()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(small_change_exemption(low, c.evidence, WriteLevel::Code), std::nullopt);
  }
  const auto medium = tested_criteria(DodLevel::Medium);
  EXPECT_TRUE(small_change_exemption(medium, code_write({"a.rs"}, 5), WriteLevel::Code));
  EXPECT_FALSE(small_change_exemption(medium, code_write({"a.rs"}, 6), WriteLevel::Code));
  EXPECT_FALSE(small_change_exemption(tested_criteria(DodLevel::High), code_write({"a.rs"}, 1), WriteLevel::Code));
  EXPECT_FALSE(small_change_exemption(low, code_write({"a.sh"}, 1), WriteLevel::Script));

  // An exempt change owes no tests but still reports a stale artifact.
  auto e = code_write({"src/a.rs"}, 2);
  e.artifacts_checked = true;
  e.artifact_note = "构建/打包命令失败";
  EXPECT_EQ(check_batch_write_scope(low, e, WriteLevel::Code), "DoD 未满足：构建/打包命令失败");
}

TEST(CompletionCheck, SensitivePaths) {
  const struct {
    const char* path;
    bool sensitive;
  } cases[] = {
      {"tests/a.rs", true},        {"src/test/a.rs", true},       {"src/test_a.py", true},
      {"web/a.s" "pec.ts", true},     {"Cargo.toml", true},          {"sub/Dockerfile", true},
      {".github/ci.yml", true},    {"x/.gitlab/y", true},         {"src/Security.rs", true},
      {"src/crypto/aes.rs", true}, {"src/latest/a.rs", false},    {"src/authority.rs", false},
      {"src/main.rs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_sensitive_change_path(c.path), c.sensitive);
  }
}

TEST(CompletionCheck, IndependentCheckNote) {
  EXPECT_EQ(independent_check_note(code_write({"a.md"}, 1), WriteLevel::Doc), std::nullopt);
  EXPECT_EQ(independent_check_note(VerificationEvidence{}, WriteLevel::Code), std::nullopt);
  auto script = code_write({"a.sh"}, 1);
  script.smoke_ok = true;
  EXPECT_EQ(independent_check_note(script, WriteLevel::Script), std::nullopt);
  auto unavailable = code_write({"a.rs"}, 1);
  unavailable.unavailable_reason = "未安装 cargo";
  EXPECT_EQ(independent_check_note(unavailable, WriteLevel::Code),
            "⚠️ 独立检查：本轮修改了代码/脚本，但验证环境不可用（未安装 cargo）—— 结论未经测试/诊断验证。");
  EXPECT_EQ(independent_check_note(code_write({"a.json"}, 1), WriteLevel::Config),
            "⚠️ 独立检查：本轮修改了配置，但没有通过语法校验。");
  auto diagnosed = code_write({"a.rs"}, 1);
  diagnosed.diagnostics_counts = DiagnosticsCounts{2, 0};
  EXPECT_EQ(independent_check_note(diagnosed, WriteLevel::Code), "❌ 独立检查：诊断仍有 2 个错误。");
  EXPECT_EQ(independent_check_note(code_write({"a.rs"}, 1), WriteLevel::Code),
            "⚠️ 独立检查：本轮修改了代码/脚本，但没有运行测试或诊断 —— 结论未经独立验证。");
}

// A temporary project with files whose modification times are set explicitly.
class ArtifactTree : public ::testing::Test {
 protected:
  fs::path file(const std::string& relative, int seconds_ago) {
    const auto path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    fs::last_write_time(path, now_ - std::chrono::seconds(seconds_ago));
    return path;
  }
  std::string root() const { return dir_.path().string(); }
  testing::ScopedTempDir dir_;
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(ArtifactTree, MissingStaleAndFresh) {
  file("src/a.rs", 100);
  file("dist/app.bin", 200);
  const std::vector<std::string> written = {"src/a.rs"};
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"dist", "out/app"}, written),
            "构建/打包产物不存在或为空：out/app（命令可能没有真正产出）");
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"dist"}, written),
            "构建/打包产物早于本轮最后一次写入：dist（可能是旧产物；请重新构建或核对输出路径）");
  file("dist/app.bin", 100);  // exactly as new as the write: fresh
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"dist"}, written), std::nullopt);
  // Documents and files inside the artifacts do not count as source writes.
  file("README.md", 1);
  file("dist/gen.json", 1);
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"dist/app.bin"},
                                     std::vector<std::string>{"README.md"}),
            std::nullopt);
  file("dist/sub/gen.json", 1);
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"dist/sub"},
                                     std::vector<std::string>{"dist/sub/gen.json"}),
            std::nullopt);
  fs::create_directories(dir_.path() / "empty");
  EXPECT_EQ(check_artifact_freshness(root(), std::vector<std::string>{"empty"}, written),
            "构建/打包产物不存在或为空：empty（命令可能没有真正产出）");
}

TEST_F(ArtifactTree, WalkStopsAtDepthSixAndFiveThousandEntries) {
  file("deep/1/2/3/4/5/6/shallow.o", 500);
  file("deep/1/2/3/4/5/6/7/too_deep.o", 1);
  const auto newest = newest_modification_time(dir_.path() / "deep");
  ASSERT_TRUE(newest);
  EXPECT_EQ(*newest, now_ - std::chrono::seconds(500));

  // wide/x holds 4999 old files and the folder y with one new file: with the root's one entry that
  // is 5001 entries, so the budget runs out before y is read, whatever the listing order.
  file("wide/x/y/new.o", 1);
  for (int i = 0; i < 4999; ++i) file("wide/x/f" + std::to_string(i), 900);
  EXPECT_EQ(newest_modification_time(dir_.path() / "wide"), now_ - std::chrono::seconds(900));
  // Below the budget the new file is found.
  file("small/x/y/new.o", 1);
  for (int i = 0; i < 10; ++i) file("small/x/f" + std::to_string(i), 900);
  EXPECT_EQ(newest_modification_time(dir_.path() / "small"), now_ - std::chrono::seconds(1));
  EXPECT_EQ(newest_modification_time(dir_.path() / "nothing"), std::nullopt);
}

}  // namespace
}  // namespace zelt::verify
