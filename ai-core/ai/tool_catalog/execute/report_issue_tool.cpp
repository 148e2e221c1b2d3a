#include "ai/tool_catalog/execute/report_issue_tool.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

using Clock = std::chrono::steady_clock;
using config::ReportKind;
using config::ReportSource;
using config::Severity;

constexpr auto kMinimumGap = std::chrono::seconds(300);

struct RecentReport {
  Clock::time_point at;
  std::string id;
};

// The process-wide gate.
struct ReportIssueGate {
  std::mutex mu;
  std::optional<Clock::time_point> last_submitted_at;  // guarded by mu
  std::map<std::string, RecentReport> recent;          // guarded by mu
};

ReportIssueGate& gate() {
  static ReportIssueGate* instance = new ReportIssueGate();  // lives until the process ends
  return *instance;
}

struct Slots {
  std::shared_mutex mu;
  SubmitReport submit;   // guarded by mu
  MonotonicClock clock;  // guarded by mu
};

Slots& slots() {
  static Slots* instance = new Slots();
  return *instance;
}

Clock::time_point now() {
  MonotonicClock clock;
  {
    std::shared_lock lock(slots().mu);
    clock = slots().clock;
  }
  return clock ? clock() : Clock::now();
}

const char* channel_name(config::ReportChannel channel) {
  switch (channel) {
    case config::ReportChannel::Auto: return "Auto";
    case config::ReportChannel::Email: return "Email";
    case config::ReportChannel::Endpoint: return "Endpoint";
    case config::ReportChannel::Local: return "Local";
  }
  return "Local";
}

// A choice given by the model: its stored word in any case; left out or blank, the default.
template <record::Enumeration E>
std::optional<E> pick(std::string_view lowered, E fallback) {
  if (lowered.empty()) return fallback;
  const int i = record::find_word(record::enum_info<E>, lowered);
  if (i < 0) return std::nullopt;
  return static_cast<E>(i);
}

std::int64_t whole_seconds(Clock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

// Forgets the reports sent 86,400 whole seconds or more before `now`, so a report is remembered for
// 24 hours; a moment in the future counts as age 0. Called under the gate's lock.
void prune_recent_reports(std::map<std::string, RecentReport>& recent, Clock::time_point now) {
  std::erase_if(recent, [&](const auto& entry) { return whole_seconds(now - entry.second.at) > 86399; });
}

}  // namespace

void install_report_submitter(SubmitReport submit) {
  std::unique_lock lock(slots().mu);
  slots().submit = std::move(submit);
}

void install_report_issue_clock(MonotonicClock clock) {
  std::unique_lock lock(slots().mu);
  slots().clock = std::move(clock);
}

void reset_report_issue_gate() {
  std::lock_guard lock(gate().mu);
  gate().last_submitted_at.reset();
  gate().recent.clear();
}

std::expected<std::string, std::string> report_issue_tool(const nlohmann::json& arguments, const ToolContext& context) {
  const auto& config = context_config(context);
  if (!config.report.enabled) return std::unexpected(std::string("报告功能已禁用（config.report.enabled=false）"));
  if (!config.report.ai_can_report)
    return std::unexpected(std::string("AI 报告已关闭（config.report.ai_can_report=false）"));

  const std::string kind_text = base::ascii_lower(trimmed_str_arg(arguments, "kind"));
  const auto kind = pick(kind_text, ReportKind::Bug);
  if (!kind) return std::unexpected(fmt::format("kind 必须是 bug 或 feedback（收到 {}）", kind_text));
  const std::string severity_text = base::ascii_lower(trimmed_str_arg(arguments, "severity"));
  const auto severity = pick(severity_text, Severity::Medium);
  if (!severity)
    return std::unexpected(fmt::format("severity 必须是 low/medium/high/critical（收到 {}）", severity_text));

  const std::string summary = trimmed_str_arg(arguments, "summary");
  if (summary.empty()) return std::unexpected(std::string("summary 不能为空：请用一句话说明要报告的问题"));

  const std::string agent = effective_agent_id(context);
  const std::string key = fmt::format("{}|{}|{}|{}", agent, config::report_kind_display(*kind), config::severity_display(*severity), summary);
  {
    auto& g = gate();
    std::lock_guard lock(g.mu);
    const auto at = now();
    prune_recent_reports(g.recent, at);
    if (auto it = g.recent.find(key); it != g.recent.end())
      return fmt::format("相同报告已在 24 小时内提交过（id={}），未重复发送。", it->second.id);
    if (g.last_submitted_at) {
      const auto elapsed = at - *g.last_submitted_at;
      if (elapsed < kMinimumGap) {
        // The remaining time rounded down: a fractional elapsed part takes one more second off.
        const auto whole = whole_seconds(elapsed);
        const bool fractional = elapsed != std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(whole));
        const std::int64_t remaining = (fractional ? 299 : 300) - whole;
        return std::unexpected(fmt::format("报告提交过于频繁；请 {} 秒后再试。", remaining));
      }
    }
    // From here on the attempt counts for the limit, whatever the submission answers.
    g.last_submitted_at = at;
  }

  config::ReportRequest request;
  request.kind = *kind;
  request.severity = *severity;
  request.source = ReportSource::Ai;
  request.app = "Pelora Zelt";
  request.component = "ai";
  request.summary = summary;
  request.details = trimmed_str_arg(arguments, "details");
  request.steps = trimmed_str_arg(arguments, "steps");
  request.expected = trimmed_str_arg(arguments, "expected");
  request.actual = trimmed_str_arg(arguments, "actual");
  request.agent = agent;
  if (const auto model = base::trim_unicode_space(config.model); !model.empty()) request.model = config.model;
  if (auto it = arguments.is_object() ? arguments.find("include_logs") : arguments.end();
      arguments.is_object() && it != arguments.end() && it->is_boolean())
    request.include_logs = it->get<bool>();

  SubmitReport submit;
  {
    std::shared_lock lock(slots().mu);
    submit = slots().submit;
  }
  // The start-up installs the report machinery for every host; without it (a start-up that did not
  // finish, a test) nothing may be claimed submitted.
  if (!submit) return std::unexpected(std::string("报告未提交：报告模块未安装。"));
  auto submitted = submit(request);
  if (!submitted) return std::unexpected(std::move(submitted.error()));
  {
    auto& g = gate();
    std::lock_guard lock(g.mu);
    g.recent[key] = RecentReport{now(), submitted->report_id};
  }
  return fmt::format("✅ 报告已提交：id={} · channel={} · {}", submitted->report_id, channel_name(submitted->channel),
                     submitted->message);
}

void register_report_issue_tool_body() {
  register_tool_body("report_issue", ToolRoad::Both, [](const ToolBodyCall& call) {
    auto result = report_issue_tool(call.arguments, call.context);
    return result ? ToolBodyOutcome::output(std::move(*result)) : ToolBodyOutcome::failed(std::move(result.error()));
  });
}

}  // namespace zelt::tools
