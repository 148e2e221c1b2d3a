#include "ai/slash/conversation_commands.hpp"

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/resume.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_reset.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/topics.hpp"
#include "ai/session/work_session.hpp"
#include "ai/slash/slash_listings.hpp"
#include "ai/slash/slash_text.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"

namespace zelt::slash {

namespace {

constexpr std::size_t kSteerShownChars = 60;
constexpr std::size_t kTopicsShown = 8;
constexpr std::size_t kSummaryChunksShown = 50;
constexpr std::size_t kArchiveShownChars = 4000;

std::string compact(session::Session& session) {
  if (!session.config.memory.enabled) return "记忆未启用，无法压缩。";
  auto& services = session::services_of(session);
  const std::uint64_t before = messages_char_count(session.history());
  if (auto done = services.compact_context(session); !done) return fmt::format("❌ {}", done.error().message);
  const std::uint64_t after = messages_char_count(session.history());
  const std::uint64_t saved = after > before ? 0 : before - after;
  services.persist_conversation(session);
  return fmt::format("✅ 已压缩上下文：{} → {} 字符（约节省 {}）", before, after, saved);
}

std::string decisions_text(const session::Session& session) {
  const auto& log = session.conversation.decision_log;
  if (log.empty()) return "当前会话暂无已定决策。";
  std::string out = "当前会话决策（最新在前）：\n";
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    out += fmt::format("• D{} [{}] {}\n", it->id, record::word(it->source), it->text);
  return out + "\n这些决策已随会话快照持久化，压缩后仍会注入任务焦点。";
}

std::string summary_list_text(const session::Session& session) {
  const auto& chunks = session.conversation.summary_chunks;
  if (chunks.empty()) return "当前会话暂无摘要溯源（尚未发生压缩）。";
  std::string out = "摘要溯源（最新在前）：\n";
  std::size_t shown = 0;
  for (auto it = chunks.rbegin(); it != chunks.rend() && shown < kSummaryChunksShown; ++it, ++shown) {
    const std::string archive = !it->archive_id.empty() ? std::string(it->archive_id) : "(未归档)";
    out += fmt::format("• #{} · archive={} · messages={} · chars={} · {}\n", it->index, archive, it->messages,
                       it->chars, it->mode);
  }
  return out + "\n读取第 n 段归档原文：/context summary <n>";
}

std::string summary_chunk_text(const session::Session& session, std::uint64_t n) {
  const session::SummaryChunk* chunk = nullptr;
  for (const auto& c : session.conversation.summary_chunks) {
    if (c.index == n) {
      chunk = &c;
      break;
    }
  }
  if (!chunk) return fmt::format("没有第 {} 段摘要溯源。", n);
  if (chunk->archive_id.empty())
    return fmt::format("#{} 这次压缩没有归档（archive_id 为空）；只能看滚动摘要，原文已不可找回。", n);
  const auto body = conversation_fts::read_archive_body(chunk->archive_id);
  if (!body) return fmt::format("#{} 的归档 {} 不在磁盘上（可能已滚旧/被清理）。", n, std::string(chunk->archive_id));
  return fmt::format("#{} · archive={} · messages={} · chars={}\n\n{}", n, std::string(chunk->archive_id), chunk->messages,
                     base::count_chars(*body), base::prefix_chars(*body, kArchiveShownChars));
}

}  // namespace

std::string conversation_command(session::Session& session, const cmd::SwitchAgent& command,
                                 SlashServices& services) {
  const auto profile = agents::resolve_agent_profile(command.agent_id, session.config.custom_agents,
                                                     session.config.prompt_language);
  if (!profile) {
    session::set_session_agent(session, "assistant");
    return fmt::format("⚠️ 未知 Agent「{}」，已切换到 [{}]。\n\n{}", command.agent_id,
                       agent_display_name(session, services), agents_list_text(session, services));
  }
  session::set_session_agent(session, command.agent_id);
  return fmt::format("✅ 已切换到 [{}]（{}）", agent_display_name(session, services), command.agent_id);
}

std::string conversation_command(session::Session& session, const cmd::Clear&, SlashServices& services) {
  session::reset_session_conversation(session);
  session::services_of(session).start_new_conversation(session, std::nullopt);
  return fmt::format("✅ 对话已清空（当前 Agent: {}）", agent_display_name(session, services));
}

std::string conversation_command(session::Session& session, const cmd::NewTopic& command,
                                 SlashServices& services) {
  std::optional<std::string> title;
  if (!command.title.empty()) title = command.title;
  session::services_of(session).start_new_conversation(session, title);
  return fmt::format("✅ 已新建话题 `{}`（Agent: {}）", session.conversation_id, agent_display_name(session, services));
}

std::string conversation_command(session::Session& session, const cmd::DeleteTopic& command, SlashServices&) {
  const std::string id = command.topic_id.value_or(session.conversation_id);
  if (id.empty()) return "无当前话题可删除。";
  session::delete_topic(session, id, true);
  return fmt::format("🗑 已删除话题 `{}`（当前: `{}`）", id, session.conversation_id);
}

std::string conversation_command(session::Session& session, const cmd::Abort&, SlashServices&) {
  session::interrupt_pending_batch(session);
  session::services_of(session).persist_conversation(session);
  return "⏹ 对话已中止，待确认工具已清除。";
}

std::string conversation_command(session::Session& session, const cmd::Compress&, SlashServices&) {
  return compact(session);
}
std::string conversation_command(session::Session& session, const cmd::Compact&, SlashServices&) {
  return compact(session);
}

std::string conversation_command(session::Session& session, const cmd::Steer& command, SlashServices&) {
  const std::string_view text = detail::trim(command.text);
  if (text.empty()) return "用法：/steer <纠偏内容>";
  session::services_of(session).enqueue_steering(session, std::string(text));
  return fmt::format("↪ 已记录纠偏，将在下一轮工具循环前注入：{}", base::prefix_chars(text, kSteerShownChars));
}

std::string conversation_command(session::Session& session, const cmd::Resume& command, SlashServices&) {
  if (!command.argument) return session::list_unfinished_turns_text(session);
  return session::prepare_resume(session, *command.argument);
}

std::string conversation_command(session::Session& session, const cmd::Fork& command, SlashServices&) {
  return session::fork_conversation_text(session, command.argument.value_or(""));
}

std::string conversation_command(session::Session& session, const cmd::JournalCleanup& command, SlashServices&) {
  return session::journal_cleanup_text(session, command.confirm);
}

std::string conversation_command(session::Session& session, const cmd::Context& command, SlashServices&) {
  return std::visit(
      [&](const auto& view) -> std::string {
        using V = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<V, ContextOverview>) {
          return session::services_of(session).context_overview_text(session);
        } else if constexpr (std::is_same_v<V, ContextDecisions>) {
          return decisions_text(session);
        } else {
          return view.index ? summary_chunk_text(session, *view.index) : summary_list_text(session);
        }
      },
      command.view);
}

std::string conversation_command(session::Session& session, const cmd::Continue&, SlashServices&) {
  if (!session.work_pin && session.work_phase != session::WorkPhase::Detour)
    return "当前没有挂起的工作主线。发送新消息即可。";
  session.work_phase = session::WorkPhase::Active;
  session.detour_started_at.reset();
  session.detour_turn_count = 0;
  if (session.work_pin) return fmt::format("▶ 已恢复主线：{}", session.work_pin->label);
  return "▶ 已恢复工作模式。";
}

std::string conversation_command(session::Session& session, const cmd::Topics&, SlashServices& services) {
  std::string out = fmt::format("最近话题（Agent: {}）:", agent_display_name(session, services));
  std::size_t shown = 0;
  for (const auto& meta : session.conversations) {
    if (shown == kTopicsShown) break;
    if (meta.agent_id != session.agent_id) continue;
    out += fmt::format("\n• `{}` {}{}", meta.id, meta.title, meta.id == session.conversation_id ? " ← 当前" : "");
    ++shown;
  }
  if (shown == 0) out += "\n（暂无其他话题）";
  return out;
}

}  // namespace zelt::slash
