#include "ai/session/reviewer.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/failover.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/remote_progress.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/session/turn_tracking.hpp"
#include "base/channel.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "task-governor/governor.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kFallbackReviewerPrompt = "You are an independent code reviewer. Never modify files.";
constexpr std::string_view kReviewInstruction =
    "\n\n本次是单次只读审查：不要调用任何工具，不要改写文件。只输出一个 JSON 对象（不要 markdown 代码块、不要额外解释）。"
    "只把 correctness、安全、回归、未满足验收项标为 blocker；没有阻断问题就返回 pass。";
constexpr std::string_view kEscalatedRetry =
    "\n\n系统已自动升级模型/推理强度（每回合最多一次），请针对同一批 blocker 换一种修复思路；若重审仍失败将停止。";

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string(base::trim_unicode_space(it->get<std::string>())) : std::string();
}

// The text of a blocker: a text, or the `title`/`issue`/`description` of an object.
std::string blocker_text(const nlohmann::json& blocker) {
  if (blocker.is_string()) return std::string(base::trim_unicode_space(blocker.get<std::string>()));
  if (!blocker.is_object()) return {};
  for (const char* key : {"title", "issue", "description", "message"})
    if (auto text = text_member(blocker, key); !text.empty()) return text;
  return {};
}

// A blocking finding among the blockers: where, what, and the fix when the reviewer gave one.
std::string finding_blocker_text(const ReviewFinding& finding) {
  std::string text = finding.file;
  if (finding.line) text += fmt::format(":{}", *finding.line);
  text += fmt::format(" {}", finding.issue);
  if (!finding.fix.empty()) text += fmt::format("（修复：{}）", finding.fix);
  return text;
}

ReviewOutcome unavailable(std::string review) {
  ReviewOutcome outcome;
  outcome.verdict = ReviewVerdict::Unavailable;
  outcome.headline = "Reviewer 不可用";
  outcome.review = std::move(review);
  return outcome;
}

// The execution plan's step that evidence goes to: the one in progress, else the last.
tasks::PlanStep* evidence_step(tasks::ExecutionPlan& plan) {
  for (auto& step : plan.steps)
    if (std::holds_alternative<tasks::step_status::InProgress>(step.status)) return &step;
  return plan.steps.empty() ? nullptr : &plan.steps.back();
}

std::uint32_t saturating_increment(std::uint32_t value) { return value == UINT32_MAX ? value : value + 1; }

}  // namespace

ReviewOutcome read_review_outcome(std::string_view reply) {
  auto text = base::trim_unicode_space(reply);
  // A reply wrapped in a code fence despite the instruction.
  if (text.starts_with("```")) {
    const auto open = text.find('\n');
    const auto close = text.rfind("```");
    if (open != std::string_view::npos && close > open) text = base::trim_unicode_space(text.substr(open + 1, close - open - 1));
  }
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return unavailable(fmt::format("reviewer 回复不是 JSON 对象：{}", base::prefix_chars(text, 200)));
  const auto verdict = base::to_unicode_lower(text_member(parsed, "verdict"));
  std::vector<std::string> blockers;
  if (const auto it = parsed.find("blockers"); it != parsed.end() && it->is_array())
    for (const auto& blocker : *it)
      if (auto b = blocker_text(blocker); !b.empty()) blockers.push_back(std::move(b));
  ReviewOutcome outcome;
  if (const auto it = parsed.find("findings"); it != parsed.end() && it->is_array())
    for (const auto& element : *it)
      if (auto finding = read_review_finding(element)) {
        if (finding->blocking) blockers.push_back(finding_blocker_text(*finding));
        outcome.findings.push_back(std::move(*finding));
      }
  if (const auto it = parsed.find("acceptance"); it != parsed.end() && it->is_array())
    for (const auto& element : *it)
      if (auto item = read_acceptance_item(element)) outcome.acceptance.push_back(std::move(*item));
  outcome.headline = text_member(parsed, "headline");
  outcome.review = text_member(parsed, "review");
  if (outcome.headline.empty() && outcome.review.empty()) outcome.review = text_member(parsed, "summary");
  if (verdict == "pass" || verdict == "passed") {
    outcome.verdict = ReviewVerdict::Pass;
  } else if (verdict == "needs_user" || verdict == "needs_user_decision") {
    outcome.verdict = ReviewVerdict::NeedsUser;
  } else if (verdict == "blockers" || verdict == "blocker" || verdict == "fail") {
    outcome.verdict = ReviewVerdict::Blockers;
  } else {
    return unavailable(fmt::format("reviewer 回复的 verdict 无法识别：{}", verdict));
  }
  if (outcome.headline.empty()) outcome.headline = outcome.verdict == ReviewVerdict::Pass ? "Reviewer 通过" : "Reviewer 发现问题";
  if (outcome.verdict == ReviewVerdict::Blockers) {
    auto sorted = blockers;
    std::sort(sorted.begin(), sorted.end());
    outcome.blocker_signature = fmt::format("{}", fmt::join(sorted, "\n"));
    std::string list;
    for (const auto& b : blockers) list += fmt::format("\n- {}", b);
    outcome.repair_prompt = fmt::format("（Reviewer 审查未通过）{}{}\n\n请逐条修复上述 blocker，修复后说明改了什么。",
                                        outcome.headline, list);
  }
  return outcome;
}

std::string reviewer_system_prompt(const Session& session) {
  auto prompt = build_agent_identity_prompt(session.config, "reviewer", std::nullopt).value_or(std::string(kFallbackReviewerPrompt));
  prompt += kReviewInstruction;
  return prompt;
}

void run_reviewer_call(config::AiConfig config, std::shared_ptr<base::Channel<ReviewerCallOutcome>> sender,
                       std::optional<std::string> profile_name, std::string system_prompt,
                       std::vector<chat::ChatMessage> messages, nlohmann::json tools, provider::ProviderTransport transport) {
  // The channel closes when the call ends, however it ends, so that a waiter never waits on a
  // thread that is gone.
  struct CloseOnExit {
    base::Channel<ReviewerCallOutcome>& channel;
    ~CloseOnExit() { channel.close(); }
  } close_on_exit{*sender};
  const bool with_tools = tools.is_array() && !tools.empty();
  std::optional<std::string_view> profile;
  if (profile_name) profile = *profile_name;
  auto answer = provider::complete_with_profile_override(config, "reviewer", system_prompt, messages, nullptr,
                                                         with_tools ? provider::ToolUse::On : provider::ToolUse::Off,
                                                         profile, with_tools ? &tools : nullptr, transport);
  // A waiter that gave up no longer reads: the outcome is dropped with the channel.
  if (answer) {
    sender->send(ReviewerCallOutcome{false, answer->result.content.value_or(std::string())});
  } else {
    sender->send(ReviewerCallOutcome{true, provider::fmt_api_error(answer.error())});
  }
}

std::expected<std::string, std::string> run_reviewer_request(const Session& session, std::string system_prompt,
                                                             std::vector<chat::ChatMessage> messages,
                                                             const ReviewerWaitClock& clock,
                                                             const provider::ProviderTransport& transport) {
  const auto& cancel = session.event_cancel ? session.event_cancel : session.turn_cancel;
  if (base::is_cancelled(cancel)) return std::unexpected(std::string("用户中止"));
  auto replies = std::make_shared<base::Channel<ReviewerCallOutcome>>();
  std::optional<std::string> preferred;
  if (const auto& profile = session.config.task.completion_criteria.reviewer_profile; !profile.empty()) preferred = profile;
  // The worker owns copies of everything it uses: it may outlive the wait, and its late answer
  // then goes into a channel nobody reads.
  // A task run's review is background work too: the worker carries the session thread's mark.
  std::thread([replies, config = session.config, preferred, system_prompt = std::move(system_prompt),
               messages = std::move(messages), transport, background = governor::in_background_task()]() mutable {
    const governor::BackgroundMarkScope mark(background);
    run_reviewer_call(std::move(config), replies, std::move(preferred), std::move(system_prompt), std::move(messages),
                      nlohmann::json::array(), std::move(transport));
  }).detach();

  const auto start = clock.now();
  while (clock.now() - start < kReviewerWaitLimit) {
    if (base::is_cancelled(cancel)) return std::unexpected(std::string("用户中止"));
    auto reply = replies->receive_for(clock.slice);
    if (reply) {
      if (reply->error) return std::unexpected(std::move(reply->text));
      return std::move(reply->text);
    }
    if (reply.error() == base::ReceiveError::Closed) return std::unexpected(std::string("reviewer API 线程异常退出"));
  }
  return std::unexpected(fmt::format("reviewer API 超时（{} 秒）", kReviewerWaitLimit.count()));
}

std::optional<std::string> escalate_turn_routing(Session& session, std::string_view cause) {
  return provider::route_model_for_turn(session.routing, session.config, estimate_tokens(session.history()), cause);
}

void show_check_notice(Session& session, std::string text) { push_session_notice(session, std::move(text)); }

void stop_reviewer_autofix(Session& session, const ReviewOutcome& outcome, std::string_view reason) {
  auto& state = session.reviewer;
  state.stopped = true;
  state.repair_stopped = true;
  show_check_notice(session, fmt::format("⏹ {}：{}\n已停止自动修复（{}）。请人工决定：继续修复、回滚检查点，或调整 reviewer / "
                                         "DoD 配置。",
                                         outcome.headline, outcome.review, reason));
  send_progress_note(session, "🤖", outcome.headline);
  emit_turn_status(session, "⏹ Reviewer 已停止自动修复");
}

ReviewDecision handle_review_outcome(Session& session, const ReviewOutcome& outcome, std::uint32_t max_attempts,
                                     const ReviewEscalation& escalate) {
  auto& state = session.reviewer;
  switch (outcome.verdict) {
    case ReviewVerdict::Pass: {
      state.attempts = saturating_increment(state.attempts);
      state.last_review = outcome;
      state.passed = true;
      if (session.execution_plan) {
        if (auto* step = evidence_step(*session.execution_plan)) {
          tasks::PlanEvidence evidence;
          evidence.kind = "review";
          evidence.summary = fmt::format("{}：{}", outcome.headline, outcome.review);
          session.execution_plan->evidence[step->step_id].push_back(std::move(evidence));
        }
      }
      show_check_notice(session, fmt::format("✅ {}", outcome.headline));
      send_progress_note(session, "🤖", outcome.headline);
      emit_turn_status(session, "✅ Reviewer 通过");
      return {ReviewDecision::Kind::Passed, {}};
    }
    case ReviewVerdict::NeedsUser: {
      const std::string reason = "reviewer 需要用户决定";
      stop_reviewer_autofix(session, outcome, reason);
      return {ReviewDecision::Kind::Stopped, reason};
    }
    case ReviewVerdict::Unavailable: {
      state.unavailable = true;
      state.last_review = outcome;
      show_check_notice(session, fmt::format("⚠️ {}\n{}", outcome.headline, outcome.review));
      send_progress_note(session, "🤖", outcome.headline);
      return {ReviewDecision::Kind::Warned, {}};
    }
    case ReviewVerdict::Blockers: break;
  }

  state.attempts = saturating_increment(state.attempts);
  state.last_review = outcome;
  std::string reason;
  if (state.last_blocker_signature != outcome.blocker_signature) {
    state.same_blockers = 1;
    state.last_blocker_signature = outcome.blocker_signature;
  } else {
    const bool repeated = state.same_blockers >= 1;
    state.same_blockers = saturating_increment(state.same_blockers);
    if (repeated) reason = "同一批 blocker 连续 2 次";
  }
  if (reason.empty()) {
    if (state.attempts < max_attempts) {
      show_check_notice(session, fmt::format("❌ {}（第 {}/{} 次）\n已回灌模型修复。", outcome.headline, state.attempts,
                                             max_attempts));
      send_progress_note(session, "🤖", outcome.headline);
      return {ReviewDecision::Kind::Retry, outcome.repair_prompt};
    }
    reason = fmt::format("已达 reviewer 尝试上限 {}", max_attempts);
  }
  auto escalation = escalate ? escalate(session, "reviewer blockers") : std::nullopt;
  if (!escalation) {
    stop_reviewer_autofix(session, outcome, reason);
    return {ReviewDecision::Kind::Stopped, reason};
  }
  state.escalated = true;
  auto note = fmt::format("⬆️ {}，已升级到{}再重审一次。", reason, *escalation);
  show_check_notice(session, note);
  send_progress_note(session, "🤖", note);
  emit_turn_status(session, note);
  return {ReviewDecision::Kind::Retry, outcome.repair_prompt + std::string(kEscalatedRetry)};
}

std::optional<std::string> review_turn_changes(Session& session, std::string_view reply, const ReviewerWaitClock& clock,
                                               const provider::ProviderTransport& transport) {
  const auto& criteria = session.config.task.completion_criteria;
  const bool level_asks = criteria.reviewer == config::ReviewerMode::Always
                              ? criteria.level == config::DodLevel::Medium || criteria.level == config::DodLevel::High
                              : criteria.reviewer == config::ReviewerMode::High && criteria.level == config::DodLevel::High;
  const auto& written = session.turn_tracking.evidence.written_files;
  auto& state = session.reviewer;
  if (!level_asks || written.empty() || state.repair_stopped || state.passed) return std::nullopt;

  std::string files;
  const auto root = project_folder(session).value_or(std::filesystem::path());
  for (const auto& file : written)
    if (auto shown = review_display_path(root, file)) files += fmt::format("\n- {}", *shown);
  const auto request = fmt::format(
      "用户请求：\n{}\n\n本回合写入的文件：{}\n\n助手的最终回复：\n{}\n\n请输出 JSON："
      "{{\"verdict\": \"pass|blockers|needs_user\", \"headline\": \"一句话结论\", \"review\": \"说明\", "
      "\"blockers\": [\"阻断问题\"]}}",
      session.current_user_text.value_or(std::string()), files, reply);
  auto answer = run_reviewer_request(session, reviewer_system_prompt(session), {chat::text_message("user", request)},
                                     clock, transport);
  const auto outcome = answer ? read_review_outcome(*answer) : unavailable(answer.error());
  // 0 means the session's own number of retries; more than 5 counts as 5.
  const auto max_attempts = criteria.reviewer_max_attempts == 0
                                ? static_cast<std::uint32_t>(std::max<std::size_t>(session.reflexion_limits.max_retries, 1))
                                : std::min<std::uint32_t>(criteria.reviewer_max_attempts, 5);
  auto decision = handle_review_outcome(session, outcome, max_attempts);
  if (decision.kind != ReviewDecision::Kind::Retry) return std::nullopt;
  return std::move(decision.text);
}

void reset_reviewer_state(Session& session) { session.reviewer = {}; }

}  // namespace zelt::session
