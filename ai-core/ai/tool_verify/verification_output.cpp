#include "ai/tool_verify/verification_output.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::verify {
namespace {

// The lines of `text` without their break ("\r\n" or "\n"); a final break opens no new line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

using base::contains;

std::optional<std::int32_t> parse_i32(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> non_negative(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

constexpr std::array<std::string_view, 29> kUnavailableMarkers = {
    "未检测到已知项目类型", "无法获取诊断", "无法执行测试", "无法执行诊断", "执行诊断命令失败", "请在 ai 设置",
    "shell 执行", "command not found", "no such file or directory", "permission denied", "not installed",
    "未安装", "超时", "timeout", "无法找到", "not found in path", "failed to execute", "collected 0 items",
    "no tests ran", "no tests were found", "no test files", "没有发现测试", "未发现测试", "收集到 0", "无法执行",
    "cannot run", "enoent", "not a git repository", "执行失败"};
// The last entry belongs to the failed-call rule only.
constexpr std::size_t kAlwaysMarkers = kUnavailableMarkers.size() - 1;

constexpr std::array<std::string_view, 27> kBuildCommands = {
    "cargo build", "cargo run", "cargo package", "cargo install", "npm run build", "pnpm run build",
    "pnpm build", "pnpm pack", "yarn build", "yarn pack", "vite build", "webpack", "tauri build",
    "electron-builder", "cmake --build", "make build", "make all", "make package", "xcodebuild", "msbuild",
    "gradle build", "gradle assemble", "mvn package", "go build", "rustc ", "gcc ", "clang "};

std::string unavailable_reason(std::string_view output) {
  std::string_view reason = output;
  for (const auto line : split_lines(output)) {
    if (!base::is_unicode_blank(line)) {
      reason = base::trim_unicode_space(line);
      break;
    }
  }
  return std::string(base::prefix_chars(reason, 240));
}

}  // namespace

std::optional<std::int32_t> parse_exit_code(std::string_view output) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"exit_code:", "exit status:", "exit="};
  for (const auto raw : split_lines(output)) {
    const auto line = base::trim_unicode_space(raw);
    if (line.size() < 5) continue;
    for (const auto prefix : kPrefixes) {
      if (line.starts_with(prefix)) return parse_i32(base::trim_unicode_space(line.substr(prefix.size())));
    }
  }
  return std::nullopt;
}

bool tests_passed_from_output(std::string_view output, std::optional<std::int32_t> exit_code) {
  if (exit_code) return *exit_code == 0;
  if (const auto found = parse_exit_code(output)) return *found == 0;
  const auto lower = base::ascii_lower(output);
  const std::string_view l = lower;
  if (contains(output, "❌ 测试失败") || contains(l, "❌ 测试失败")) return false;
  if (contains(output, "✅ 测试通过")) return true;
  const auto lines = split_lines(l);
  for (const auto line : lines) {
    if (contains(line, "test result:")) return contains(line, "test result: ok");
  }
  if (contains(l, "=== ") && contains(l, " failed")) return false;
  for (const auto line : lines) {
    if (contains(line, "passed") && contains(line, "failed") && !contains(line, "0 failed")) return false;
  }
  if (contains(l, "\nfailing\n") || contains(l, "failed tests")) return false;
  for (const auto line : lines) {
    if (contains(line, "tests:") && contains(line, "failed") && !contains(line, "0 failed")) return false;
  }
  for (const auto line : lines) {
    if (line.starts_with("fail\t") || base::trim_unicode_space(line) == "fail") return false;
  }
  for (const auto line : lines) {
    if (line.starts_with("ok\t") && !contains(l, "\nfail\t")) return true;
  }
  if (contains(l, "test run failed") || contains(l, "failed!")) return false;
  if (contains(l, "passed!") && contains(l, "failed:     0")) return true;
  return !contains(l, "error") && !contains(l, "fail");
}

std::optional<DiagnosticsCounts> parse_diagnostics_counts_json(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto errors_it = doc.contains("errors") ? doc.find("errors") : doc.find("error_count");
  if (errors_it == doc.end()) return std::nullopt;
  const auto errors = non_negative(*errors_it);
  if (!errors) return std::nullopt;
  DiagnosticsCounts counts{.errors = *errors};
  const auto warnings_it = doc.contains("warnings") ? doc.find("warnings") : doc.find("warning_count");
  if (warnings_it != doc.end()) counts.warnings = non_negative(*warnings_it).value_or(0);
  return counts;
}

std::optional<DiagnosticsCounts> find_diagnostics_counts(std::string_view output) {
  if (auto whole = parse_diagnostics_counts_json(base::trim_unicode_space(output))) return whole;
  for (const auto raw : split_lines(output)) {
    const auto line = base::trim_unicode_space(raw);
    if (!line.starts_with('{') || !contains(line, "error")) continue;
    if (auto counts = parse_diagnostics_counts_json(line)) return counts;
  }
  return std::nullopt;
}

std::uint64_t verification_status_from_output(std::string_view output) {
  if (const auto counts = find_diagnostics_counts(output)) return counts->errors;
  const auto lines = split_lines(output);
  for (const auto raw : lines) {
    const auto line = base::trim_unicode_space(raw);
    if (!line.starts_with('{') || !contains(line, "errors")) continue;
    if (const auto counts = find_diagnostics_counts(line)) return counts->errors;
  }
  static constexpr std::array<std::string_view, 7> kSourceMarks = {".rs:", ".ts:", ".js:", ".py:",
                                                                   ".go:", ".java:", ".cs:"};
  std::uint64_t errors = 0;
  for (const auto raw : lines) {
    const auto lower = base::ascii_lower(raw);
    const std::string_view line = lower;
    if (contains(line, "warning") || contains(line, "note:")) continue;
    if (contains(line, "0 error") || contains(line, "found 0 error") || contains(line, "no errors") ||
        contains(line, "✅"))
      continue;
    bool error_line = contains(line, "error[") || contains(line, " error:") || contains(line, ": error") ||
                      contains(line, "error ts");
    if (!error_line && contains(line, "error")) {
      for (const auto mark : kSourceMarks) error_line = error_line || contains(line, mark);
    }
    if (error_line) ++errors;
  }
  return errors;
}

std::optional<std::string> summarize_verification_result(std::string_view tool_name, std::string_view output,
                                                         bool succeeded) {
  if (tool_name != "run_project_tests" && tool_name != "get_diagnostics") return std::nullopt;
  const auto lower = base::ascii_lower(output);
  const std::string_view l = lower;
  if (tool_name == "get_diagnostics" && succeeded && contains(output, "未检测到已知项目类型"))
    return unavailable_reason(output);
  const bool ran = contains(l, "❌ 测试失败") || contains(l, "❌ 存在诊断错误");
  if (!ran) {
    for (std::size_t i = 0; i < kAlwaysMarkers; ++i) {
      if (contains(l, kUnavailableMarkers[i])) return unavailable_reason(output);
    }
  }
  if (!succeeded && (contains(l, "无法执行") || contains(l, "执行失败"))) return unavailable_reason(output);
  return std::nullopt;
}

bool is_build_command(std::string_view command) {
  const auto lower = base::ascii_lower(command);
  for (const auto marker : kBuildCommands) {
    if (contains(lower, marker)) return true;
  }
  return false;
}

}  // namespace zelt::verify
