#include "ai/tool_verify/completion_check.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "ai/tool_verify/path_scope.hpp"
#include "base/text_case.hpp"
#include "base/text_find.hpp"

namespace zelt::verify {
namespace {

using config::DodLevel;

constexpr std::array<std::string_view, 21> kManifestNames = {
    "go.mod", "go.sum", "build.rs", "makefile", "yarn.lock", "cargo.toml", "cargo.lock", "poetry.lock",
    "jenkinsfile", "package.json", "tsconfig.json", "pnpm-lock.yaml", "pyproject.toml", ".gitlab-ci.yml",
    "vite.config.ts", "vite.config.js", "package-lock.json", "webpack.config.js", "webpack.config.ts",
    "dockerfile", "tauri.conf.json"};
constexpr std::array<std::string_view, 11> kGuardedWords = {
    "auth", "secret", "secrets", "crypto", "security", "migration", "migrations", "credential", "credentials",
    "permission", "permissions"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

using base::contains;

// The errors the diagnostics bound is compared with: the run's own summary, else its counted lines.
std::uint64_t diagnostics_errors(const VerificationEvidence& evidence) {
  return evidence.diagnostics_counts ? evidence.diagnostics_counts->errors : evidence.diagnostics_error_count;
}

bool documentation_only(const config::CompletionCriteria& criteria, const VerificationEvidence& evidence) {
  if (criteria.doc_file_extensions.empty() || evidence.written_files.empty()) return false;
  return std::all_of(evidence.written_files.begin(), evidence.written_files.end(), [&](const std::string& path) {
    const auto lower = base::ascii_lower(path);
    return std::any_of(criteria.doc_file_extensions.begin(), criteria.doc_file_extensions.end(),
                       [&](const std::string& ext) { return lower.ends_with(base::ascii_lower(ext)); });
  });
}

void add_folder_scope(const config::CompletionCriteria& criteria, const VerificationEvidence& evidence,
                      std::vector<std::string>& items) {
  if (criteria.allowed_path_prefixes.empty()) return;
  for (const auto& path : evidence.written_files) {
    if (!path_within_any_prefix(path, criteria.allowed_path_prefixes))
      items.push_back(fmt::format("写入路径不在允许范围: {}", path));
  }
}

}  // namespace

bool completion_criteria_active(const config::CompletionCriteria& criteria) {
  if (criteria.level == DodLevel::Off) return !criteria.allowed_path_prefixes.empty();
  return criteria.tests_must_pass || criteria.max_diagnostics || !criteria.allowed_path_prefixes.empty() ||
         !criteria.artifact_paths.empty();
}

std::optional<std::string> check_batch_write_scope(const config::CompletionCriteria& criteria,
                                                   const VerificationEvidence& evidence, WriteLevel level) {
  if (!completion_criteria_active(criteria)) return std::nullopt;
  std::vector<std::string> items;
  if (criteria.level != DodLevel::Off) {
    const bool exempt = small_change_exemption(criteria, evidence, level).has_value();
    const bool relaxed = evidence.unavailable_reason && criteria.allow_skip_when_unavailable;
    const bool light = documentation_only(criteria, evidence) || level < WriteLevel::Config;
    if (!relaxed && !light) {
      if (!exempt && level == WriteLevel::Config) {
        if (!evidence.config_syntax_ok) items.emplace_back("配置语法校验未通过");
      } else if (!exempt && level == WriteLevel::Script) {
        if (!evidence.smoke_ok) items.emplace_back("smoke 验证未执行（脚本类写入：请执行一次并确认 exit=0）");
      }
      if (level == WriteLevel::Code) {
        if (!exempt && criteria.tests_must_pass) {
          if (!evidence.tests_ran) {
            items.emplace_back(evidence.tests_stale
                                   ? "测试未运行（**此前跑过，但之后又改动了文件** —— 旧结论已作废，请重新运行）"
                                   : "测试未运行");
          } else if (!evidence.tests_passed) {
            items.emplace_back("测试未通过");
          }
        }
        if (evidence.artifacts_checked && !evidence.artifacts_fresh)
          items.push_back(evidence.artifact_note.value_or("构建/打包产物不新鲜（早于本轮最后一次写入）"));
        if (!exempt && criteria.max_diagnostics) {
          const auto errors = diagnostics_errors(evidence);
          if (*criteria.max_diagnostics < errors)
            items.push_back(fmt::format("诊断错误 {} 超过上限 {}", errors, *criteria.max_diagnostics));
        }
      }
    }
  }
  add_folder_scope(criteria, evidence, items);
  if (items.empty()) return std::nullopt;
  std::string text = "DoD 未满足：";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "；" : "") + items[i];
  return text;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> small_change_exemption(
    const config::CompletionCriteria& criteria, const VerificationEvidence& evidence, WriteLevel level) {
  if (level != WriteLevel::Code || evidence.written_files.empty()) return std::nullopt;
  std::uint64_t max_lines = 0;
  std::uint64_t max_files = 0;
  if (criteria.level == DodLevel::Low) {
    max_lines = 20;
    max_files = 2;
  } else if (criteria.level == DodLevel::Medium) {
    max_lines = 5;
    max_files = 1;
  } else {
    return std::nullopt;
  }
  if (std::any_of(evidence.written_files.begin(), evidence.written_files.end(),
                  [](const std::string& p) { return is_sensitive_change_path(p); }))
    return std::nullopt;
  if (evidence.tests_ran && !evidence.tests_passed) return std::nullopt;
  if (criteria.max_diagnostics && *criteria.max_diagnostics < diagnostics_errors(evidence)) return std::nullopt;
  std::set<std::string> distinct;
  for (const auto& path : evidence.written_files) distinct.insert(normalize_path_text(path));
  if (evidence.changed_lines > max_lines || distinct.size() > max_files) return std::nullopt;
  return std::pair{evidence.changed_lines, static_cast<std::uint64_t>(distinct.size())};
}

bool is_sensitive_change_path(std::string_view raw) {
  const auto path = normalize_path_text(raw);
  const std::string_view p = path;
  const auto slash = p.rfind('/');
  const auto name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (p.starts_with("tests/") || p.starts_with("test/") || contains(p, "/tests/") || contains(p, "/test/")) return true;
  // Test files by name: test_x, x_test.y, x.test.y and the JavaScript test-file infix (written in
  // two literals).
  if (name.starts_with("test_") || contains(name, "_test.") || contains(name, ".s" "pec.") || contains(name, ".test."))
    return true;
  if (listed(kManifestNames, name)) return true;
  if (p.starts_with(".github/") || p.starts_with(".gitlab/") || contains(p, "/.github/") || contains(p, "/.gitlab/"))
    return true;
  if (listed(kGuardedWords, name.substr(0, name.find('.')))) return true;
  std::size_t start = 0;
  while (start <= p.size()) {
    const auto end = std::min(p.find('/', start), p.size());
    if (listed(kGuardedWords, p.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> independent_check_note(const VerificationEvidence& evidence, WriteLevel level) {
  if (evidence.written_files.empty() || level <= WriteLevel::Doc) return std::nullopt;
  if (evidence.unavailable_reason)
    return fmt::format("⚠️ 独立检查：本轮修改了代码/脚本，但验证环境不可用（{}）—— 结论未经测试/诊断验证。",
                       *evidence.unavailable_reason);
  if (evidence.tests_stale) return "⚠️ 独立检查：测试之后又修改了文件，之前的验证结论已过期 —— 请重新验证。";
  if (level == WriteLevel::Config) {
    if (evidence.config_syntax_ok) return std::nullopt;
    return "⚠️ 独立检查：本轮修改了配置，但没有通过语法校验。";
  }
  if (evidence.tests_ran) {
    if (evidence.tests_passed) return std::nullopt;
    return "❌ 独立检查：最近一次测试未通过。";
  }
  if (level == WriteLevel::Script && evidence.smoke_ok) return std::nullopt;
  if (evidence.diagnostics_counts) {
    if (evidence.diagnostics_counts->errors == 0) return std::nullopt;
    return fmt::format("❌ 独立检查：诊断仍有 {} 个错误。", evidence.diagnostics_counts->errors);
  }
  if (evidence.diagnostics_error_count != 0)
    return fmt::format("❌ 独立检查：诊断有 {} 个问题。", evidence.diagnostics_error_count);
  return "⚠️ 独立检查：本轮修改了代码/脚本，但没有运行测试或诊断 —— 结论未经独立验证。";
}

}  // namespace zelt::verify
