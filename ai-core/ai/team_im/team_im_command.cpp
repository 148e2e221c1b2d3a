#include "ai/team_im/team_im_command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_room_message.hpp"
#include "ai/team_im/team_route.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::team_im {
namespace {

enum class Command { Bind, Unbind, Room, Pending, Approve, Deny };

struct CommandWord {
  std::string_view english;
  std::string_view chinese;
  Command command;
};
constexpr CommandWord kCommandWords[] = {
    {"/bind", "/绑定", Command::Bind},          {"/unbind", "/解绑", Command::Unbind},
    {"/room", "/房间", Command::Room},          {"/pending", "/待授权", Command::Pending},
    {"/approve", "/批准", Command::Approve},    {"/deny", "/拒绝", Command::Deny},
};

// The command words are 5 to 10 bytes long; a longer or shorter first word is no command.
constexpr std::size_t kShortestWord = 5;
constexpr std::size_t kLongestWord = 10;

// The room log lines shown when the count is missing or unreadable, and the most shown.
constexpr std::size_t kDefaultLogLines = 20;
constexpr std::size_t kMostLogLines = 50;
// The open work items /bind lists, and the waiting calls /pending shows.
constexpr std::size_t kBindListed = 10;
constexpr std::size_t kPendingShown = 10;

// One reply in the chat's language.
class Replies {
 public:
  explicit Replies(const config::AiConfig& config) : english_(config.prompt_language == config::PromptLanguage::En) {}
  std::string_view pick(std::string_view english, std::string_view chinese) const { return english_ ? english : chinese; }
  template <class... Args>
  std::string format(std::string_view english, std::string_view chinese, Args&&... args) const {
    return fmt::format(fmt::runtime(pick(english, chinese)), std::forward<Args>(args)...);
  }

 private:
  bool english_;
};

// The first word of `text` and the trimmed rest.
std::pair<std::string_view, std::string_view> first_word(std::string_view text) {
  const auto words = base::split_unicode_space(text);
  if (words.empty()) return {};
  const std::string_view word = words.front();
  const std::size_t end = static_cast<std::size_t>(word.data() + word.size() - text.data());
  return {word, base::trim_unicode_space(text.substr(end))};
}

std::optional<Command> command_of(std::string_view word) {
  word = word.substr(0, word.find('@'));
  if (word.size() < kShortestWord || word.size() > kLongestWord) return std::nullopt;
  const std::string lowered = base::ascii_lower(word);
  for (const auto& entry : kCommandWords)
    if (lowered == entry.english || lowered == entry.chinese) return entry.command;
  return std::nullopt;
}

// A decimal count with an optional leading "+"; kDefaultLogLines for anything else (a lone sign
// and an overflow included), at most kMostLogLines.
std::size_t log_line_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return kDefaultLogLines;
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, kMostLogLines));
}

std::string room_name(const TeamRoute& route) { return route.room_id.value_or(std::string(kLobbyRoom)); }

std::string approval_usage(const Replies& say) {
  return std::string(say.pick("Usage: `/pending` to list, `/approve <id>` to allow, `/deny <id>` to reject.",
                              "用法：`/pending` 查看待授权；`/approve <id>` 批准；`/deny <id>` 拒绝。"));
}

// The handlers of one chat's command.
class ChatCommand {
 public:
  ChatCommand(const config::AiConfig& config, std::string_view source, std::string_view argument,
              const ChatApprovalLauncher& launch)
      : config_(config), say_(config), source_(source), argument_(argument), launch_(launch) {}

  // Bind, unbind and room: the reply when the chat has no project or no route.
  std::optional<std::string> refuse_unbound() {
    if (!config_.project_root || config_.project_root->empty())
      return std::string(say_.pick("No project open; team binding is unavailable.", "未打开项目，无法使用团队绑定。"));
    project_ = *config_.project_root;
    route_ = resolve_team_route(project_, source_);
    if (route_) return std::nullopt;
    return std::string(say_.pick(
        "This chat is not bound to a team. Ask an admin to add this source to `channels[].im_sources` in the project "
        "org.json, then retry /room.",
        "当前聊天未绑定团队。请在项目的 org.json 里把本会话 source 加入 `channels[].im_sources`（管理员配置），再发 /room。"));
  }

  std::string room() const {
    const auto [word, rest] = first_word(argument_);
    const std::string sub = word.empty() ? std::string("status") : base::ascii_lower(word);
    if (sub == "status" || sub == "状态") return room_status();
    if (sub == "log" || sub == "日志") {
      const std::size_t n = log_line_count(first_word(rest).first);
      return say_.format("Room log {}/{}\n{}", "房间日志 {}/{}\n{}", route_->org_id, room_name(*route_),
                         render_room_log(project_, route_->org_id, room_name(*route_), n));
    }
    if (sub == "roles" || sub == "角色") return room_roles();
    return std::string(say_.pick("Usage: /bind [work_item] · /unbind · /room [status|log [n]|roles]",
                                 "用法：/bind [工作项] · /unbind · /room [status|log [n]|roles]"));
  }

  std::string bind() const {
    auto items = agent_org::list_current_org_state(project_, route_->org_id);
    if (!items) return std::move(items.error());
    if (argument_.empty()) return list_bindable(*items);
    const auto item = std::find_if(items->begin(), items->end(), [&](const agent_org::WorkItem& candidate) {
      return candidate.id == argument_ || agent_org::work_item_room_key(candidate) == argument_;
    });
    if (item == items->end())
      return say_.format("Work item `{}` not found.", "工作项 `{}` 不存在。", argument_);
    const std::string room = agent_org::work_item_room_key(*item);
    if (auto valid = agent_org::validate_org_id(room); !valid)
      return fmt::format("工作项房间 id 非法：{}", valid.error());
    const agent_org::TeamBinding binding{.source = source_,
                                         .org_id = route_->org_id,
                                         .channel_id = route_->channel_id,
                                         .room_id = room,
                                         .updated_at = agent_org::now_local_timestamp()};
    const auto saved = change_team_bindings(project_, [&](std::vector<agent_org::TeamBinding>& bindings) {
      std::erase_if(bindings, [&](const agent_org::TeamBinding& b) { return b.source == source_; });
      bindings.push_back(binding);
    });
    if (!saved) return saved.error();
    (void)append_room_event(project_, route_->org_id, room, "bind", source_,
                            fmt::format("聊天绑定到工作项 {}（{}）", item->id, item->title), item->id);
    return say_.format(
        "✅ Bound to team {0} / work item {1} ({2}); messages now go to room {3}.\nUse /unbind to return to the team "
        "lobby.",
        "✅ 已绑定到团队 {0} / 工作项 {1}（{2}）；之后消息进入房间 {3}。\n发 /unbind 退出任务房间。", route_->org_id, item->id,
        item->status, room);
  }

  std::string unbind() const {
    std::optional<agent_org::TeamBinding> left;
    const auto saved = change_team_bindings(project_, [&](std::vector<agent_org::TeamBinding>& bindings) {
      const auto first = std::find_if(bindings.begin(), bindings.end(),
                                      [&](const agent_org::TeamBinding& b) { return b.source == source_; });
      if (first != bindings.end()) left = *first;
      std::erase_if(bindings, [&](const agent_org::TeamBinding& b) { return b.source == source_; });
    });
    if (!saved) return saved.error();
    if (left) {
      const std::string room =
          left->room_id && !left->room_id->empty() ? *left->room_id : std::string(kLobbyRoom);
      (void)append_room_event(project_, route_->org_id, room, "unbind", source_, "聊天解除任务房间绑定（团队仍绑定）",
                              std::nullopt);
    }
    return say_.format("✅ Left the work-item room; messages return to team {}'s lobby.",
                       "✅ 已退出任务房间；消息回到团队 {} 的 lobby。", route_->org_id);
  }

  std::string pending() const {
    const auto entries = list_chat_pending_confirms(source_);
    if (entries.empty())
      return std::string(say_.pick("No pending approvals for this chat.", "当前聊天没有待授权项。"));
    const std::int64_t now = static_cast<std::int64_t>(base::unix_now_secs());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size() && i < kPendingShown; ++i) {
      const auto& e = entries[i];
      const std::int64_t left = e.expires_at < 1 ? 0 : std::max<std::int64_t>(0, e.expires_at - now);
      const std::int64_t minutes = (left + 59) / 60;
      lines.push_back(say_.format("- `{}` · task \"{}\" · tool `{}` · expires in ~{} min\n  {}",
                                  "- `{}` · 任务「{}」· 工具 `{}` · 约 {} 分钟后过期\n  {}", e.id, e.task_name,
                                  e.tool_name, minutes, e.summary));
    }
    return say_.format("Pending approvals ({}):\n{}\n\nReply `/approve <id>` or `/deny <id>`.",
                       "待授权（{} 项）：\n{}\n\n回复 `/approve <id>` 或 `/deny <id>`。", entries.size(),
                       fmt::join(lines, "\n"));
  }

  std::string approve() const {
    const std::string_view id = first_word(argument_).first;
    if (id.empty()) return approval_usage(say_);
    const auto entry = find_approvable_confirm(id, source_);
    if (!entry)
      return std::string(say_.pick(
          "No approvable item found (unknown id, already handled, expired, or not bound to this chat).",
          "未找到可授权的待确认项（id 错误、已处理、已过期，或不属于本聊天）。"));
    if (!launch_(*entry, source_)) return chat_approval_failure(*entry, "审批线程启动失败");
    return say_.format(
        "Approval received (id `{}`); running the tool and resuming the task. The result will be sent back to this "
        "chat.",
        "已收到批准（id `{}`），正在执行工具并续跑任务；结果会发回本聊天。", entry->id);
  }

  std::string deny() const {
    const std::string_view id = first_word(argument_).first;
    if (id.empty()) return approval_usage(say_);
    const auto entry = tasks::take_pending_confirm(id, source_);
    if (!entry)
      return std::string(say_.pick(
          "No rejectable item found (unknown id, already handled, expired, or not bound to this chat).",
          "未找到可拒绝的待确认项（id 错误、已处理、已过期，或不属于本聊天）。"));
    const std::string reply = say_.format(
        "Rejected tool `{1}` for task \"{0}\" (id {2}). The task will not resume automatically.",
        "已拒绝任务「{0}」的工具 `{1}`（id {2}）。任务不会自动续跑。", entry->task_name, entry->tool_name, entry->id);
    log::info("ai.tasks", fmt::format("remote deny task={} tool={} id={} source={}", entry->task_id, entry->tool_name,
                                      entry->id, source_));
    record_task_approval_event(config_, source_, reply);
    return reply;
  }

 private:
  std::string room_status() const {
    const auto items = agent_org::list_current_org_state(project_, route_->org_id);
    const std::size_t open = items ? agent_org::count_open_work_items(*items) : 0;
    return say_.format("Team {} · channel {} · mode={} · default_role={} · room={} · open items={}",
                       "团队 {} · 频道 {} · mode={} · default_role={} · room={} · 未关闭工作项={}", route_->org_id,
                       route_->channel_id, route_->mode, route_->default_role, room_name(*route_), open);
  }

  std::string room_roles() const {
    const auto org = agent_org::resolve_current_org(project_, route_->org_id);
    if (!org) return org.error();
    const auto& names = !route_->allowed_roles.empty() ? route_->allowed_roles : route_->members;
    std::vector<std::string> lines;
    for (const auto& role : org->roles) {
      if (!names.empty() && std::find(names.begin(), names.end(), role.id) == names.end()) continue;
      lines.push_back(fmt::format("- {} → {} · tools={}", role.id, role.agent, fmt::join(role.tools, ",")));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
  }

  std::string list_bindable(const std::vector<agent_org::WorkItem>& items) const {
    std::vector<std::string> lines;
    for (const auto& item : items) {
      if (lines.size() == kBindListed) break;
      if (!agent_org::is_open_work_status(item.status)) continue;
      lines.push_back(fmt::format("- {} [{}] {} · room={}", item.id, item.status, item.title,
                                  agent_org::work_item_room_key(item)));
    }
    if (lines.empty()) return std::string(say_.pick("No open work items.", "团队暂无未关闭工作项。"));
    return say_.format("Usage: /bind <work_item_id>\n\n{}", "绑定格式：/bind <工作项 id>\n\n{}", fmt::join(lines, "\n"));
  }

  const config::AiConfig& config_;
  Replies say_;
  std::string source_;
  std::string argument_;
  const ChatApprovalLauncher& launch_;
  std::filesystem::path project_;
  std::optional<TeamRoute> route_;
};

}  // namespace

std::optional<std::string> handle_team_im_command(const config::AiConfig& config, std::string_view source,
                                                  std::string_view text, const ChatApprovalLauncher& launch) {
  const auto [word, argument] = first_word(base::trim_unicode_space(text));
  const auto command = command_of(word);
  if (!command) return std::nullopt;
  ChatCommand chat(config, base::trim_unicode_space(source), argument, launch);
  switch (*command) {
    case Command::Pending: return chat.pending();
    case Command::Approve: return chat.approve();
    case Command::Deny: return chat.deny();
    case Command::Bind:
    case Command::Unbind:
    case Command::Room: break;
  }
  if (auto refused = chat.refuse_unbound()) return refused;
  switch (*command) {
    case Command::Bind: return chat.bind();
    case Command::Unbind: return chat.unbind();
    default: return chat.room();
  }
}

void install_team_im_commands() {
  remote::install_team_im_command_handler(
      [](const config::AiConfig& config, std::string_view source, std::string_view text) {
        return handle_team_im_command(config, source, text);
      });
}

}  // namespace zelt::team_im
