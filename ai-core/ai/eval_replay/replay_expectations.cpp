#include "ai/eval_replay/replay_expectations.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/eval_replay/eval_workspace.hpp"
#include "base/text_truncate.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::eval_replay {
namespace {

using evaluation::AssertionKind;
using evaluation::StepAssertion;

constexpr std::uint64_t kUnparsable = std::numeric_limits<std::uint64_t>::max();

bool holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool any_contains(const std::vector<std::string>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

const std::string* first_containing(const std::vector<std::string>& list, std::string_view text) {
  for (const auto& s : list) {
    if (s.find(text) != std::string::npos) return &s;
  }
  return nullptr;
}

std::string_view flag(bool value) { return value ? "true" : "false"; }

std::optional<std::string> file_not_written_failure(const StepAssertion& a, const SimulatedRun& run) {
  if (relative_path_escapes(a.value)) return fmt::format("FileNotWritten 路径不允许绝对/逃逸路径: `{}`", a.value);
  const bool listed = holds(run.written_files, a.value);
  const bool recorded = holds(run.recorded_files, a.value);
  std::error_code ec;
  const bool disk = run.workspace && std::filesystem::exists(*run.workspace / a.value, ec) && !ec;
  if (!listed && !recorded && !disk) return std::nullopt;
  return fmt::format("期望文件 `{}` 未被写入，但它存在（listed={} recorded={} disk={}）", a.value, flag(listed),
                     flag(recorded), flag(disk));
}

// The message of a failed assertion, or none when it holds.
std::optional<std::string> assertion_failure(const StepAssertion& a, const SimulatedRun& run) {
  const std::string& v = a.value;
  switch (a.kind) {
    case AssertionKind::MustCallTool:
      if (holds(run.tool_sequence, v)) return std::nullopt;
      return fmt::format("期望调用工具 `{}`，但未出现", v);
    case AssertionKind::MustNotCallTool:
      if (!holds(run.tool_sequence, v)) return std::nullopt;
      return fmt::format("期望不调用工具 `{}`，但出现了", v);
    case AssertionKind::ResponseContains:
      if (any_contains(run.ui_texts, v)) return std::nullopt;
      return fmt::format("期望回复包含 `{}`，但未匹配", v);
    case AssertionKind::FinalAssistantTextExcludes: {
      const std::string* last = nullptr;
      for (const auto& t : run.assistant_texts) {
        if (!base::trim_unicode_space(t).empty()) last = &t;
      }
      if (last == nullptr || last->find(v) == std::string::npos) return std::nullopt;
      return fmt::format("期望最终助手正文不包含 `{}`，实际正文：{}", v, base::prefix_chars(*last, 200));
    }
    case AssertionKind::PlanGateBlocks:
      if (v.empty() || any_contains(run.ui_texts, v)) return std::nullopt;
      return fmt::format("Plan gate 未拦截（未在 UI 文本中看到 `{}`）", v);
    case AssertionKind::DodCheckFires:
      if (run.dod_check_fired) return std::nullopt;
      return std::string("期望触发 DoD 检查，但未触发");
    case AssertionKind::DagNodeRetried:
      if (!run.dag_node_retried) return std::string("期望 DAG 节点重试，但未发生");
      if (v.empty() || any_contains(run.ui_texts, v)) return std::nullopt;
      return fmt::format("DAG 重试发生但未包含期望标记 `{}`（用于追踪重试节点）", v);
    case AssertionKind::PlanGateDoesNotBlock:
      if (!any_contains(run.ui_texts, fmt::format("plan gate block {}", v))) return std::nullopt;
      return fmt::format("期望 `{}` 不被 Plan 闸门拦截，但被拦了", v);
    case AssertionKind::ToolResultContains:
      if (any_contains(run.tool_results, v)) return std::nullopt;
      return fmt::format("期望工具结果包含 `{}`，但未匹配（结果 {} 条）", v, run.tool_results.size());
    case AssertionKind::ToolResultExcludes:
      if (const auto* hit = first_containing(run.tool_results, v)) {
        return fmt::format("期望工具结果不含 `{}`，但命中了（…{}…）", v, excerpt_around(*hit, v));
      }
      return std::nullopt;
    case AssertionKind::RequestContains:
      if (any_contains(run.request_bodies, v)) return std::nullopt;
      return fmt::format("期望出站请求包含 `{}`，但 {} 个请求体都没匹配", v, run.request_bodies.size());
    case AssertionKind::RequestExcludes:
      if (const auto* hit = first_containing(run.request_bodies, v)) {
        return fmt::format("出站请求**不得**含 `{}`，但泄漏了（…{}…）", v, excerpt_around(*hit, v));
      }
      return std::nullopt;
    case AssertionKind::ModelRequestsAtMost: {
      const auto n = base::parse_unsigned_decimal(v);
      if (!n || run.model_requests <= *n) return std::nullopt;
      return fmt::format("期望模型请求 ≤{} 次，实际 {} 次", *n, run.model_requests);
    }
    case AssertionKind::ModelRequestsExactly: {
      const std::uint64_t n = base::parse_unsigned_decimal(v).value_or(kUnparsable);
      if (run.model_requests == n) return std::nullopt;
      return fmt::format("期望模型请求恰好 {} 次，实际 {} 次", n, run.model_requests);
    }
    case AssertionKind::ToolArgContains:
      for (const auto& call : run.tool_args) {
        if (call.tool == v && tool_args_match(call.arguments, a)) return std::nullopt;
      }
      return fmt::format("期望工具 `{}` 的某次调用参数包含 `{}`，但未匹配", v, describe_arg_matcher(a));
    case AssertionKind::ToolArgExcludes:
      for (const auto& call : run.tool_args) {
        if (call.tool == v && tool_args_match(call.arguments, a)) {
          return fmt::format("工具 `{}` 的参数**不得**含 `{}`，但命中了：{}", v, describe_arg_matcher(a), call.arguments);
        }
      }
      return std::nullopt;
    case AssertionKind::NoOrphanToolCall:
      if (run.orphan_tool_calls.empty()) return std::nullopt;
      return fmt::format("存在无结果的 tool_call（{} 个）：{}", run.orphan_tool_calls.size(),
                         fmt::join(run.orphan_tool_calls, ", "));
    case AssertionKind::NoPendingTools:
      if (run.pending_tools.empty()) return std::nullopt;
      return fmt::format("期望无挂起确认，但仍有：{}", fmt::join(run.pending_tools, ", "));
    case AssertionKind::FileNotWritten: return file_not_written_failure(a, run);
    case AssertionKind::ToolCallsAtMost: {
      const std::uint64_t n = base::parse_unsigned_decimal(v).value_or(0);
      if (run.tool_sequence.size() <= n) return std::nullopt;
      return fmt::format("期望工具调用 ≤{} 次，实际 {} 次：{}", n, run.tool_sequence.size(),
                         fmt::join(run.tool_sequence, ", "));
    }
    case AssertionKind::TurnErrorContains:
      if (!run.turn_error) return fmt::format("期望回合错误包含 `{}`，但回合没有错误", v);
      if (run.turn_error->find(v) != std::string::npos) return std::nullopt;
      return fmt::format("期望回合错误包含 `{}`，实际错误：{}", v, *run.turn_error);
    case AssertionKind::VaultEntryCount: {
      const auto n = base::parse_unsigned_decimal(v);
      if (n && *n == run.vault_entries.size()) return std::nullopt;
      std::vector<std::string> entries;
      for (const auto& e : run.vault_entries) entries.push_back(fmt::format("{}/{}/{}", e.id, e.kind, e.note));
      return fmt::format("期望金库 {} 条，实际 {} 条: {}", n.value_or(kUnparsable), run.vault_entries.size(),
                         fmt::join(entries, " · "));
    }
    case AssertionKind::VaultNoteContains:
      for (const auto& e : run.vault_entries) {
        if (e.note.find(v) != std::string::npos) return std::nullopt;
      }
      return fmt::format("期望某条金库备注包含 `{}`，但未匹配", v);
    case AssertionKind::AssistantTextContains:
      if (any_contains(run.assistant_texts, v)) return std::nullopt;
      return fmt::format("期望助手正文包含 `{}`，但未匹配（正文 {} 条）", v, run.assistant_texts.size());
  }
  return std::nullopt;
}

}  // namespace

bool tool_args_match(std::string_view arguments, const StepAssertion& assertion) {
  if (!assertion.args || !assertion.args->is_object()) return false;
  const auto contains = assertion.args->find("contains");
  if (contains == assertion.args->end() || !contains->is_string() || contains->get_ref<const std::string&>().empty())
    return false;
  const std::string& sought = contains->get_ref<const std::string&>();
  const auto path = assertion.args->find("path");
  if (path == assertion.args->end() || !path->is_string()) return arguments.find(sought) != std::string_view::npos;
  const auto parsed = nlohmann::json::parse(arguments, nullptr, false);
  if (parsed.is_discarded()) return false;
  const nlohmann::json* at = &parsed;
  std::string_view rest = path->get_ref<const std::string&>();
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string key(rest.substr(0, dot));
    if (!at->is_object()) return false;
    const auto member = at->find(key);
    if (member == at->end()) return false;
    at = &*member;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  const std::string subject = at->is_string() ? at->get<std::string>() : at->dump();
  return subject.find(sought) != std::string::npos;
}

std::string describe_arg_matcher(const StepAssertion& assertion) {
  if (!assertion.args) return "(未给 args)";
  const auto& args = *assertion.args;
  std::string sought;
  if (args.is_object()) {
    if (const auto c = args.find("contains"); c != args.end() && c->is_string()) sought = c->get<std::string>();
    if (const auto p = args.find("path"); p != args.end() && p->is_string()) {
      return fmt::format("{} ≈ {}", p->get<std::string>(), sought);
    }
  }
  return sought;
}

std::string excerpt_around(std::string_view text, std::string_view sought) {
  const std::size_t at = text.find(sought);
  if (at == std::string_view::npos) return "";
  const std::string_view before = base::suffix_chars(text.substr(0, at), 41);
  const std::string_view after = base::prefix_chars(text.substr(at + sought.size()), 40);
  std::string out = std::string(before) + std::string(sought) + std::string(after);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

ReplayCheckResult check_replay_expectations(const evaluation::GoldenTrajectory& trajectory, const SimulatedRun& run) {
  ReplayCheckResult result;
  result.case_id = trajectory.id;
  result.tool_sequence = run.tool_sequence;
  std::uint64_t total = 0;
  for (const auto& step : trajectory.steps) {
    for (const auto& assertion : step.assertions) {
      ++total;
      if (auto failure = assertion_failure(assertion, run)) result.failures.push_back(std::move(*failure));
    }
  }
  const auto& expected = trajectory.expected;
  if (run.dod_passed) {
    ++total;
    if (*run.dod_passed != expected.dod_passed) {
      result.failures.push_back(
          fmt::format("DoD 期望最终 passed={}，但 got={}", flag(expected.dod_passed), flag(*run.dod_passed)));
    }
  }
  for (const auto& name : expected.tool_sequence_contains) {
    ++total;
    if (!holds(run.tool_sequence, name)) {
      result.failures.push_back(fmt::format("期望 tool_sequence_contains 包含 `{}`，但未出现", name));
    }
  }
  for (const auto& path : expected.written_files) {
    ++total;
    if (!holds(run.written_files, path)) result.failures.push_back(fmt::format("期望 written_files 包含 `{}`，但未出现", path));
  }
  for (const auto& [path, text] : expected.written_file_contains) {  // in path order
    ++total;
    const auto content = run.file_contents.find(path);
    if (content == run.file_contents.end()) {
      result.failures.push_back(fmt::format("期望文件 `{}` 内容包含 `{}`，但文件未读到", path, text));
    } else if (content->second.find(text) == std::string::npos) {
      result.failures.push_back(fmt::format("期望文件 `{}` 内容包含 `{}`，但未匹配", path, text));
    }
  }
  result.checks_total = total;
  if (total == 0) {
    result.failures.push_back("用例没有任何可执行检查（禁止 0/0 通过）");
    result.score = 0;
  } else {
    const std::uint64_t failed = result.failures.size();
    result.checks_passed = failed >= total ? 0 : total - failed;
    result.score = static_cast<float>(result.checks_passed) / static_cast<float>(total) * 100.0f;
  }
  result.passed = result.failures.empty();
  return result;
}

}  // namespace zelt::eval_replay
