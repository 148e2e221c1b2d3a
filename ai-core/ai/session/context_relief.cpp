#include "ai/session/context_relief.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/summarize/distill.hpp"
#include "memory/summarize/summarize.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kCompactTarget = "ai.compact";
constexpr std::string_view kSessionTarget = "ai.session";
constexpr std::string_view kSpillLabel = "旧工具结果";
constexpr std::string_view kHardDropSeparator = "\n\n--- 以下为更早对话的裁剪摘要（硬丢弃兜底） ---\n\n";

std::uint32_t clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t estimate(const Session& session) { return clamp32(estimate_tokens(session.history())); }

std::uint32_t freed_since(std::uint32_t entry, const Session& session) {
  const std::uint32_t now = estimate(session);
  return entry > now ? entry - now : 0;
}

bool reached(std::uint32_t target, const Session& session) { return target != 0 && target >= estimate(session); }

bool starts_with_dropped_note(const chat::ChatMessage& message) {
  const std::string* text = message.content_text();
  return text && (text->starts_with(kDroppedHistoryMarkZh) || text->starts_with(kDroppedHistoryMarkEn));
}

std::size_t real_user_from_end(const Session& session, std::size_t k) {
  return context::nth_real_user_from_end(session.history(), k, is_system_injected_text);
}

// Step 2 of the relief: old tool results outside the last turns go into the memory store.
void spill_old_tool_results(Session& session) {
  const std::size_t before = real_user_from_end(session, std::max<std::size_t>(session.config.memory.keep_recent_turns, 1));
  auto& services = services_of(session);
  for (std::size_t i = 0; i < before; ++i) {
    const auto& message = session.history()[i];
    const std::string* text = message.role == "tool" ? message.content_text() : nullptr;
    if (!text || context::is_already_compacted(*text) || base::count_chars(*text) <= kSpillThresholdChars) continue;
    auto spilled = services.spill_tool_result(session, kSpillLabel, *text, kSpillThresholdChars, 0);
    session.mutable_history()[i].content = std::move(spilled.text);
  }
  sanitize_history(session.mutable_history());
}

// One truncation stage over the tiers; true when the target was reached.
bool truncation_stage(Session& session, int stage, std::uint32_t target, std::size_t window_start,
                      const ArchiveIdentity& identity) {
  for (const std::size_t tier : kTruncationTiers) {
    const std::uint32_t before = estimate(session);
    auto& history = session.mutable_history();
    context::truncate_tool_results(history, tier, session.in_english(), identity, stage == 1, window_start);
    sanitize_history(history);
    const std::uint32_t after = estimate(session);
    if (after < before) {
      const std::string verdict = target == 0 || target < after ? "仍超，继续下一档" : "已达标";
      const std::string window = stage == 1 ? fmt::format("保护窗自下标 {}", window_start)
                                            : std::string("含保护窗（阶段 2：最近 N 轮也裁）");
      log::info(kCompactTarget, fmt::format("① 度量（{} 档 · 阶段 {}）: est {} → {}（目标 {}，{}）；{}", tier, stage, before,
                                            after, target, verdict, window));
    }
    if (reached(target, session)) return true;
  }
  return false;
}

}  // namespace

ArchiveIdentity current_conversation_entry(const Session& session) {
  ArchiveIdentity identity;
  identity.conversation_id = session.conversation_id;
  identity.agent_id = session.agent_id;
  identity.project_root = session.config.project_root;
  const auto it = std::ranges::find(session.conversations, session.conversation_id, &conversation::ConversationMeta::id);
  if (it != session.conversations.end()) identity.title = it->title;
  return identity;
}

context::CompactionHooks compaction_hooks() {
  return {[](History& messages) { sanitize_history(messages); }, is_system_injected_text};
}

context::CompactionCore compaction_core(Session& session) {
  return {session.mutable_history(), session.conversation.rolling_summary, session.conversation.summary_chunks,
          session.conversation.turn_count};
}

void force_compact_context(Session& session) {
  context::CompactionRequest request;
  request.force = true;
  request.english = session.in_english();
  request.window = min_context_window(session);
  request.identity = current_conversation_entry(session);
  request.config = session.config;
  context::compact_context(compaction_core(session), session.config.memory, request, compaction_hooks());
}

std::size_t protected_window_start(const Session& session) {
  const std::size_t n = session.history().size();
  const std::size_t turns = std::max<std::size_t>(session.config.memory.keep_recent_turns, 1);
  const std::size_t recent = n > kProtectedWindowMessages ? n - kProtectedWindowMessages : 0;
  return std::max(recent, real_user_from_end(session, turns));
}

std::vector<std::size_t> compaction_keep_ladder(std::size_t keep_recent_turns) {
  const std::size_t k = keep_recent_turns > SIZE_MAX / 2 ? SIZE_MAX : 2 * keep_recent_turns;
  std::vector<std::size_t> ladder{std::max<std::size_t>(k, 2)};
  if (k >= 5) ladder.push_back(std::max<std::size_t>(k / 2, 4));
  if (ladder.back() > 4) ladder.push_back(4);
  return ladder;
}

std::size_t hard_drop_cut(const Session& session) {
  std::size_t cut = real_user_from_end(session, 1);
  if (cut > 0 && context::is_plain_assistant_reply(session.history()[cut - 1])) --cut;
  return cut;
}

void SessionServices::start_compaction_distillation(const Session& session, std::vector<chat::ChatMessage> removed) {
  try {
    std::thread([config = session.config, agent = session.agent_id, english = session.in_english(),
                 messages = std::move(removed)] {
      guard_compaction_distillation([&] { memory::distill_compaction_to_memory(config, agent, messages, english); });
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kSessionTarget, fmt::format("压缩提炼线程启动失败: {}", e.what()));
  }
}

void guard_compaction_distillation(const std::function<void()>& work) {
  // An exception leaving the thread would end the whole process.
  try {
    work();
    return;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compaction distillation failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "compaction distillation failed\n");
  }
  log::error("memory.summarize", "后台压缩提炼线程 panic：本轮沉淀丢失（详见 stderr 的 panic 回溯）");
}

void summarize_dropped_history(Session& session, const ArchiveIdentity& identity) {
  const std::size_t cut = hard_drop_cut(session);
  if (cut == 0) return;
  auto& history = session.mutable_history();
  History removed(std::make_move_iterator(history.begin()),
                  std::make_move_iterator(history.begin() + static_cast<std::ptrdiff_t>(cut)));
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(cut));
  context::archive_removed_transcript(identity, conversation_fts::render_transcript_text(removed));
  context::dedupe_repeated_tool_result(history);
  const bool noted = (!history.empty() && starts_with_dropped_note(history[0])) ||
                     (history.size() > 1 && starts_with_dropped_note(history[1]));
  if (!noted)
    history.insert(history.begin(),
                   chat::text_message("user", std::string(session.in_english() ? kDroppedHistoryNoteEn : kDroppedHistoryNoteZh)));

  std::size_t chars = 0;
  for (const auto& message : removed)
    if (const std::string* text = message.content_text()) chars += base::count_chars(*text);
  const std::size_t count = removed.size();
  const auto& memory = session.config.memory;
  const std::string summary = memory::extractive_summary(removed, "", std::max<std::size_t>(memory.max_summary_chars, 500));
  if (session.config.enabled && memory.enabled) services_of(session).start_compaction_distillation(session, std::move(removed));

  auto& rolling = session.conversation.rolling_summary;
  if (!base::is_unicode_blank(summary)) {
    if (!rolling.empty()) rolling += kHardDropSeparator;
    rolling += summary;
    const std::size_t limit = 3 * memory.max_summary_chars;
    if (base::count_chars(rolling) > limit) rolling = std::string(base::suffix_chars(rolling, limit));
  }
  push_session_notice(session, fmt::format("⚠️ 上下文过长，早期对话（{} 条消息）已裁剪并摘要保存", count));
  log::warn(kSessionTarget, fmt::format("硬丢弃早期对话 {} 条消息（{} 字符）并折叠进滚动摘要", count, chars));
  sanitize_history(session.mutable_history());
}

std::uint32_t relieve_context_pressure(Session& session, std::uint32_t target) {
  const std::uint32_t entry = estimate(session);
  if (reached(target, session)) return 0;
  const auto& memory = session.config.memory;

  if (memory.enabled) {
    spill_old_tool_results(session);
    if (reached(target, session)) return freed_since(entry, session);
  }

  const ArchiveIdentity identity = current_conversation_entry(session);
  const std::size_t window_start = protected_window_start(session);
  const auto hard = hard_history_limit(session);
  if (window_start > 0) {
    if (truncation_stage(session, 1, target, window_start, identity)) return freed_since(entry, session);
    log::info(kCompactTarget, fmt::format("① 阶段 1（只裁保护窗外，三档已试完）仍未达标 ⇒ 启动阶段 2（允许动最近 {} 轮）",
                                          memory.keep_recent_turns));
  }
  if (const std::uint32_t now = estimate(session); hard.known && hard.tokens >= now) {
    log::info(kCompactTarget,
              fmt::format("① 阶段 1 未达标但**未超硬线**（est {} ≤ 硬线 {}，目标 {}）⇒ 到此打住：不覆盖保护窗、也不进②强制压缩"
                          "（保留最近 {} 条消息与最近 {} 轮，接受小幅超预算）",
                          now, hard.tokens, target, kProtectedWindowMessages, memory.keep_recent_turns));
    return freed_since(entry, session);
  }
  if (truncation_stage(session, 2, target, window_start, identity)) return freed_since(entry, session);

  if (memory.enabled) {
    const std::uint32_t window = min_context_window(session);
    for (const std::size_t keep : compaction_keep_ladder(memory.keep_recent_turns)) {
      if (keep >= session.history().size()) break;
      context::CompactionRequest request;
      request.force = true;
      request.explicit_keep = true;
      request.keep = keep;
      request.english = session.in_english();
      request.window = window;
      request.identity = identity;
      request.config = session.config;
      context::compact_context(compaction_core(session), memory, request, compaction_hooks());
      sanitize_history(session.mutable_history());
      if (reached(target, session)) return freed_since(entry, session);
    }
  }

  const std::size_t older = real_user_from_end(session, 2);
  for (std::size_t i = 0; i < older; ++i) {
    const auto& message = session.history()[i];
    if (message.role != "assistant" || !message.reasoning_content ||
        base::count_chars(*message.reasoning_content) <= kReasoningTrimChars)
      continue;
    session.mutable_history()[i].reasoning_content = base::cut_chars(*message.reasoning_content, kReasoningTrimChars, "…");
  }

  sanitize_history(session.mutable_history());
  if (reached(target, session)) return freed_since(entry, session);
  summarize_dropped_history(session, identity);
  return freed_since(entry, session);
}

}  // namespace zelt::session
