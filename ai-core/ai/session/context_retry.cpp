#include "ai/session/context_retry.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/provider/context_length_error.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/context_relief.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/runtime_context.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kContextRetryLog = "ai.session";
// A trimming round that frees no more than this is not worth a request.
constexpr std::uint64_t kNoProgressTokens = 499;

std::uint64_t estimate(const Session& session) { return estimate_tokens(session.history()); }

std::uint32_t scaled(std::uint32_t budget, std::uint64_t numerator, std::uint64_t denominator) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(budget * numerator, std::numeric_limits<std::uint32_t>::max()) / denominator);
}

bool is_overflow_kind(const provider::ApiError& error) {
  return error.kind == provider::ApiError::Kind::ContextOverflow ||
         provider::is_context_length_error(provider::fmt_api_error(error));
}

// One attempt of the escalation: the history repaired, the runtime context written into the
// outgoing copy, one blocking request over the failover chain.
provider::FailoverResult send_attempt(Session& session, const OverflowRequest& request) {
  sanitize_history(session.mutable_history());
  History outgoing = session.history();
  std::optional<std::filesystem::path> project_root;
  if (session.config.project_root && !session.config.project_root->empty()) project_root = *session.config.project_root;
  build_runtime_context(session, outgoing, request.agent_id, project_root);
  std::optional<std::string_view> preferred;
  if (request.preferred_profile) preferred = *request.preferred_profile;
  return provider::complete_with_failover(request.config, preferred, request.system_prompt, outgoing, nullptr,
                                          provider::ToolUse::On, request.transport);
}

provider::ApiError final_overflow_error(const std::optional<provider::ApiError>& last) {
  const std::string cause = last ? fmt::format("（{}）", last->message) : std::string();
  return provider::ApiError::context_overflow(
      fmt::format("上下文仍超出模型上限{}。当前单轮请求本身已超出模型窗口（连摘要+当前消息都装不下）——请缩短本条消息，或改用窗口更大的模型。",
                  cause));
}

}  // namespace

bool collapse_to_summary(Session& session) {
  const auto& history = session.history();
  const std::size_t real_users = static_cast<std::size_t>(std::ranges::count_if(
      history, [](const chat::ChatMessage& m) { return context::is_real_user_message(m, is_system_injected_text); }));
  const std::size_t cut = hard_drop_cut(session);
  if (real_users == 0 || history.size() == 1 || cut == 0) return false;

  History list = std::move(session.mutable_history());
  History dropped(std::make_move_iterator(list.begin()),
                  std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(cut)));
  History collapsed;
  if (!base::is_unicode_blank(session.conversation.rolling_summary))
    collapsed.push_back(
        chat::text_message("user", std::string(kCollapseSummaryLead) + session.conversation.rolling_summary));
  collapsed.insert(collapsed.end(), std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(cut)),
                   std::make_move_iterator(list.end()));
  context::dedupe_repeated_tool_result(collapsed);
  session.mutable_history() = std::move(collapsed);

  const std::string transcript = conversation_fts::render_transcript_text(dropped);
  auto archive_id = context::archive_removed_transcript(current_conversation_entry(session), transcript);
  context::record_summary_chunk(session.conversation.summary_chunks, std::move(archive_id), dropped.size(),
                                base::count_chars(transcript), "extractive");
  const std::size_t count = dropped.size();
  if (session.config.enabled && session.config.memory.enabled && count > 0)
    services_of(session).start_compaction_distillation(session, std::move(dropped));
  push_session_notice(session, fmt::format("🔁 上下文超限且裁剪已到极限，已就地开新话题：保留摘要与当前任务（丢弃 {} 条历史消息，已提炼进记忆库）",
                                           count));
  log::warn(kContextRetryLog, fmt::format("上下文超限兜底：坍缩为摘要+当前消息，丢弃 {} 条", count));
  return true;
}

namespace {

// A blocking answer read as a stream: its events go to the sink and into the collector.
StreamedReply as_streamed_reply(const provider::FailoverAnswer& answer, const TurnSink& sink) {
  provider::StreamChannel channel;
  const std::atomic<bool> not_cancelled{false};
  provider::emit_result_as_events(answer.result, channel, not_cancelled);
  channel.close();
  StreamedReply streamed{{}, answer.profile_id};
  while (auto event = channel.receive()) {
    emit_turn_event(sink, TurnEvent{*event});
    if (!streamed.reply.add(*event)) break;
  }
  return streamed;
}

}  // namespace

void fit_history_to_budget(Session& session) {
  const auto& memory = session.config.memory;
  {
    auto& history = session.mutable_history();
    context::truncate_tool_results(history, kRequestTruncationChars, session.in_english(),
                                   current_conversation_entry(session), true, protected_window_start(session));
  }
  context::CompactionRequest automatic;
  automatic.english = session.in_english();
  automatic.window = min_context_window(session);
  automatic.identity = current_conversation_entry(session);
  automatic.config = session.config;
  context::compact_context(compaction_core(session), memory, automatic, compaction_hooks());

  if (const std::uint32_t budget = history_token_budget(session); budget != 0) {
    if (const std::uint64_t current = estimate(session); current > budget) {
      log::warn(kContextRetryLog, fmt::format("上下文预算触发: 估算 {} > 目标 {} tokens，释放压力", current, budget));
      relieve_context_pressure(session, budget);
    }
  }
  // A target of 0 would mean "no target" and drop the whole history; a window the fixed prompt
  // already fills is left to the budget and the overflow ladder instead.
  if (const auto threshold = context_pressure_threshold(session); threshold.known && estimate(session) > threshold.tokens) {
    if (const std::uint32_t target = scaled(threshold.tokens, 3, 5); target != 0) relieve_context_pressure(session, target);
  }
}

void note_fixed_prompt_estimate(Session& session) {
  const std::uint32_t fixed = estimate_fixed_prompt_tokens(session);
  if (fixed == 0) return;
  auto& cached = session.context_state.fixed_prompt_tokens;
  cached = std::max(fixed, cached.value_or(0));
}

provider::FailoverResult escalate_context_overflow(Session& session, const OverflowRequest& request) {
  const auto threshold = context_pressure_threshold(session);
  const std::uint32_t budget = std::max<std::uint32_t>(threshold.known ? threshold.tokens : history_token_budget(session), 1024);
  const std::uint32_t targets[] = {0, scaled(budget, 4, 7), scaled(budget, 2, 7)};
  std::optional<provider::ApiError> last;
  for (int round = 1; round <= 3; ++round) {
    if (round > 1) {
      const std::uint64_t before = estimate(session);
      const std::uint32_t freed = relieve_context_pressure(session, targets[round - 1]);
      provider::add_memory_tokens_saved(session.usage, freed);
      const std::uint64_t after = estimate(session);
      if ((before > after ? before - after : after - before) <= kNoProgressTokens) {
        log::warn(kContextRetryLog, "裁剪无进展，跳过本档重试");
        continue;
      }
    }
    auto answer = send_attempt(session, request);
    if (answer) return answer;
    if (!is_overflow_kind(answer.error())) return answer;
    log::warn(kContextRetryLog, fmt::format("上下文超限，升级裁剪后重试 ({}/3): {}", round, provider::fmt_api_error(answer.error())));
    last = answer.error();
  }

  const std::uint64_t before_drop = estimate(session);
  summarize_dropped_history(session, current_conversation_entry(session));
  if (estimate(session) < before_drop) {
    if (auto answer = send_attempt(session, request)) return answer;
  }

  if (!collapse_to_summary(session)) return std::unexpected(final_overflow_error(last));
  if (auto answer = send_attempt(session, request)) return answer;
  log::warn(kContextRetryLog, "坍缩为摘要后仍超限——当前单轮请求本身超出窗口");
  return std::unexpected(final_overflow_error(last));
}

std::expected<StreamedReply, provider::ApiError> request_with_context_retry(Session& session, const TurnRequest& request,
                                                                           std::string_view agent_id, const TurnSink& sink,
                                                                           const provider::ProviderTransport& transport,
                                                                           const ReplyAttempt& attempt) {
  auto context = assemble_turn_context(session, request, agent_id);
  auto result = attempt(context);
  if (result || !provider::is_context_overflow_error(result.error())) return result;

  const std::uint32_t budget = history_token_budget(session);
  const std::uint32_t ladder[] = {std::max<std::uint32_t>(scaled(budget, 6, 7), 1024),
                                  std::max<std::uint32_t>(scaled(budget, 4, 7), 1024), 0};
  for (const std::uint32_t target : ladder) {
    relieve_context_pressure(session, target);
    context = assemble_turn_context(session, request, agent_id);
    result = attempt(context);
    if (result || !provider::is_context_overflow_error(result.error())) return result;
  }

  OverflowRequest overflow{request.config, session.routing.routed_profile, context.system_prompt, std::string(agent_id),
                           transport};
  auto answer = escalate_context_overflow(session, overflow);
  if (!answer) return std::unexpected(answer.error());
  return as_streamed_reply(*answer, sink);
}

}  // namespace zelt::session
