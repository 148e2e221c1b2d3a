#include "ai/session/topics.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kTopicsLog = "ai.session";
constexpr std::size_t kBranchTitleChars = 80;

std::string_view trimmed(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_unicode_space(text) : text;
}

const conversation::ConversationMeta* find_listed(const Session& session, std::string_view id) {
  for (const auto& m : session.conversations) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

std::string branch_title(std::optional<std::string_view> name, std::string_view source_title) {
  std::string title;
  if (name && !trimmed(*name).empty()) {
    title = std::string(trimmed(*name));
  } else {
    const std::string_view source = trimmed(source_title);
    title = fmt::format("{} · 分支", source.empty() ? std::string_view("当前话题") : source);
  }
  return std::string(base::prefix_chars(title, kBranchTitleChars));
}

}  // namespace

void reload_session_conversation_list(Session& session) {
  session.conversations = conversation::load_conversation_index();
}

void delete_topic(Session& session, std::string_view id, bool open_recent_fallback) {
  SessionServices& services = services_of(session);
  services.interrupt_delegation(session, "删除话题");
  log::info(kTopicsLog, fmt::format("删除会话 id={} · open_recent_fallback={} · 活跃委派已取消", id,
                                 open_recent_fallback ? "true" : "false"));
  services.remove_turn_tail_file(id);
  conversation::remove_saved(session.conversations, id);
  conversation::delete_conversation(id);
  if (id != session.conversation_id) return;
  session.conversation = new_conversation_buffers();
  session.conversation_id.clear();
  if (open_recent_fallback) {
    const std::optional<std::string_view> root =
        session.config.project_root ? std::optional<std::string_view>(*session.config.project_root) : std::nullopt;
    const auto candidates = conversation::conversations_for_agent(session.conversations, session.agent_id, root);
    if (!candidates.empty()) {
      const std::string next = candidates.front()->id;
      if (services.switch_conversation(session, next)) return;
    }
  }
  services.start_new_conversation(session, std::nullopt);
}

Result<std::string> fork_conversation(Session& session, std::optional<std::string_view> name) {
  const std::string source_id = session.conversation_id;
  if (source_id.empty()) return std::unexpected(Error("当前没有活动话题，无法 fork。"));
  const auto journal = conversation::read_conversation_journal(source_id);
  if (session.history().empty() && session.ui_messages().empty() && journal.empty())
    return std::unexpected(Error("当前话题没有可复制内容，无法 fork。"));
  SessionServices& services = services_of(session);
  services.finish_tool_batch(session);

  std::string source_title = "当前话题";
  std::string agent_id = session.agent_id;
  std::string project_root =
      session.config.project_root ? conversation::normalize_project_root(*session.config.project_root) : std::string();
  if (const auto* listed = find_listed(session, source_id)) {
    source_title = listed->title;
    agent_id = listed->agent_id;
    project_root = listed->project_root;
  }

  conversation::ConversationMeta meta;
  meta.id = base::uuid_v4();
  meta.title = branch_title(name, source_title);
  meta.agent_id = agent_id;
  meta.project_root = project_root;
  meta.team_id = session.team_id;
  meta.created_at = static_cast<std::int64_t>(base::unix_now_secs());
  meta.updated_at = meta.created_at;
  meta.turn_count = session.conversation.turn_count;
  meta.token_count = session.usage.ledger.session.total_tokens;
  // The branch holds what a save of the source would hold, its delegation results included.
  conversation::ConversationSnapshot branch = build_conversation_snapshot(session, meta);

  if (auto saved = conversation::save_conversation_snapshot(branch); !saved) return std::unexpected(saved.error());
  auto copied = conversation::fork_journal(source_id, branch.meta.id);
  if (!copied) {
    conversation::delete_conversation(branch.meta.id);
    return std::unexpected(Error(fmt::format("复制 journal 失败: {}", copied.error().message)));
  }
  log::info(kTopicsLog, fmt::format("fork 话题 {} → {}（journal：{} turn / {} 条，跳过未闭合 {}）", source_id,
                                 branch.meta.id, copied->completed_turns, copied->entries, copied->incomplete_turns));

  auto listed = std::find_if(session.conversations.begin(), session.conversations.end(),
                             [&](const conversation::ConversationMeta& m) { return m.id == branch.meta.id; });
  if (listed != session.conversations.end()) *listed = branch.meta;
  else session.conversations.push_back(branch.meta);
  conversation::merge_save({branch.meta});

  if (auto switched = services.switch_conversation(session, branch.meta.id); !switched) {
    conversation::remove_saved(session.conversations, branch.meta.id);
    conversation::delete_conversation(branch.meta.id);
    if (auto journal_file = conversation::journal_path(branch.meta.id)) {
      std::error_code ec;
      std::filesystem::remove(*journal_file, ec);
    }
    return std::unexpected(switched.error());
  }
  return branch.meta.id;
}

const conversation::ConversationMeta* find_topic_by_keyword(const std::vector<conversation::ConversationMeta>& conversations,
                                                            std::string_view current_id, std::string_view keyword) {
  const conversation::ConversationMeta* best = nullptr;
  for (const auto& meta : conversations) {
    if (meta.id == current_id) continue;
    if (base::to_unicode_lower(meta.title).find(keyword) == std::string::npos) continue;
    if (!best || meta.updated_at >= best->updated_at) best = &meta;
  }
  return best;
}

}  // namespace zelt::session
