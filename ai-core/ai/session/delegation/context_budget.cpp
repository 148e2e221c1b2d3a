#include "ai/session/delegation/context_budget.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/agent_org/org_tool_args.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/provider/token_estimate.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/summarize/summarize.hpp"

namespace zelt::delegation {

namespace {

constexpr std::size_t kMinSummaryChars = 500;
constexpr std::size_t kMaxKept = 18;
constexpr std::size_t kTaskCharsInNote = 2000;
constexpr std::size_t kTitleChars = 80;

std::size_t summary_limit(const session::Session& session) {
  return std::max(session.config.memory.max_summary_chars, kMinSummaryChars);
}

// Archives `messages` under the delegation's label; whether an entry was made.
bool archive_messages(const session::Session& session, const ActiveDelegation& delegation,
                      std::span<const chat::ChatMessage> messages) {
  const std::string transcript = conversation_fts::render_transcript_text(messages);
  if (base::trim_unicode_space(transcript).empty()) return false;
  return conversation_fts::archive_before_compaction(fmt::format("delegation-{}", delegation.map_key),
                                                     delegation.agent_id, session.config.project_root,
                                                     delegation_archive_title(delegation), transcript)
      .has_value();
}

}  // namespace

std::size_t kept_message_count(std::size_t keep_recent_turns) {
  return std::min(3 * std::max<std::size_t>(keep_recent_turns, 2), kMaxKept);
}

std::optional<std::size_t> compaction_split(std::span<const chat::ChatMessage> messages, std::size_t keep) {
  if (messages.size() <= keep) return std::nullopt;
  std::size_t at = messages.size() - keep;
  while (at > 0 && messages[at].role == "tool") --at;
  if (at == 0) return std::nullopt;
  return at;
}

ContextUsage delegated_context_usage(session::Session& session, std::string_view agent_id,
                                     const std::optional<std::vector<std::string>>& role_tools,
                                     std::string_view system_prompt, std::span<const chat::ChatMessage> messages,
                                     std::uint8_t percent) {
  const std::uint64_t window = session::min_context_window(session);
  if (window == 0) return {};
  const std::string tools = delegation_services(session).delegated_tool_definitions(session, agent_id, role_tools);
  const std::uint64_t fixed = provider::estimate_text_tokens(system_prompt) + provider::estimate_text_tokens(tools);
  const std::uint64_t cap = window * percent / 100;
  const std::uint64_t floor = std::min<std::uint64_t>(session::history_floor_tokens(window), cap);
  return {fixed + session::estimate_tokens(messages), std::max(cap, fixed + floor)};
}

void compact_delegated_context(session::Session& session, ActiveDelegation& delegation) {
  const std::uint64_t window = session::min_context_window(session);
  if (window == 0) return;
  const session::History& messages = delegation.messages();
  const std::uint64_t before = session::estimate_tokens(messages);
  const std::uint64_t trigger = window * 80 / 100;
  if (before <= trigger) return;
  const auto split = compaction_split(messages, kept_message_count(session.config.memory.keep_recent_turns));
  if (!split) return;
  const std::span<const chat::ChatMessage> old_part(messages.data(), *split);
  const std::size_t limit = summary_limit(session);
  std::optional<std::string> summary =
      memory::summarize_messages(session.config, old_part, delegation.rolling_summary, limit, session.in_english());
  const bool generative = summary.has_value();
  if (!summary) summary = memory::extractive_summary(old_part, delegation.rolling_summary, limit);
  if (base::trim_unicode_space(*summary).empty()) return;
  const bool archived = archive_messages(session, delegation, old_part);
  delegation.rolling_summary = agent_org::join_and_keep_tail(delegation.rolling_summary, *summary, 2 * limit);
  session::History recent(messages.begin() + static_cast<std::ptrdiff_t>(*split), messages.end());
  session::sanitize_history(recent);
  delegation.api_messages = std::make_shared<const session::History>(std::move(recent));
  log::info("ai.delegation.context",
            fmt::format("compacted agent={} before={} after={} trigger={} target={} generative={} archived={} "
                        "summary_chars={}",
                        delegation.agent_id, before, session::estimate_tokens(delegation.messages()), trigger,
                        window * 60 / 100, generative, archived, base::count_chars(delegation.rolling_summary)));
}

std::string checkpoint_delegated_context(session::Session& session, ActiveDelegation& delegation) {
  const std::shared_ptr<const session::History> taken = std::move(delegation.api_messages);
  delegation.api_messages = std::make_shared<const session::History>();
  if (!taken || taken->empty()) return delegation.rolling_summary;
  const std::size_t limit = summary_limit(session);
  const std::string summary = memory::extractive_summary(*taken, delegation.rolling_summary, limit);
  const bool archived = archive_messages(session, delegation, *taken);
  if (!base::trim_unicode_space(summary).empty())
    delegation.rolling_summary = agent_org::join_and_keep_tail(delegation.rolling_summary, summary, 2 * limit);
  chat::ChatMessage note;
  note.role = "user";
  note.content = fmt::format(
      "（上下文检查点：较早的对话已压缩保存{}。请据此继续当前任务；需要原始证据时先读文件/检索，不要从头重做。\n\n## "
      "已做摘要\n{}\n\n## 当前任务\n{}）",
      archived ? "并归档" : "", summary, base::prefix_chars(delegation.task, kTaskCharsInNote));
  delegation.api_messages = std::make_shared<const session::History>(session::History{std::move(note)});
  return summary;
}

std::string delegation_archive_title(const ActiveDelegation& delegation) {
  std::string_view line = delegation.task;
  if (const auto at = line.find('\n'); at != std::string_view::npos) line = line.substr(0, at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string_view first = base::prefix_chars(base::trim_unicode_space(line), kTitleChars);
  if (first.empty()) return fmt::format("委派 · {}", delegation.agent_name);
  return fmt::format("委派 · {} · {}", delegation.agent_name, first);
}

}  // namespace zelt::delegation
