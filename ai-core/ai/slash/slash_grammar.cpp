// The top-level words of the slash grammar. Each rule is a word list and a form of matching;
// rules are tried in order, longer words before the words they begin with ("/agents" before
// "/agent", "/topics" before "/topic", "/planmode" before "/plan").
#include <charconv>
#include <initializer_list>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_text.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

using detail::trim;

std::string normalize_slash_line(std::string_view line) {
  const std::string_view text = trim(line);
  if (text.size() < 2 || text[0] != '/') return std::string(text);
  const auto at = text.find('@', 1);
  if (at == std::string_view::npos || at == 1) return std::string(text);
  const std::string_view name = text.substr(1, at - 1);
  for (const char c : name)
    if (!detail::is_ascii_word_char(c)) return std::string(text);
  // Skip the mention up to the first white space after it.
  std::size_t i = at;
  while (i < text.size()) {
    const auto step = base::decode_utf8_at(text, i);
    if (step.valid && base::is_unicode_space(step.code_point)) {
      const std::string_view rest = trim(text.substr(i + step.length));
      std::string out = "/" + std::string(name);
      if (!rest.empty()) out.append(" ").append(rest);
      return out;
    }
    i += step.length;
  }
  return "/" + std::string(name);
}

namespace {

using Words = std::initializer_list<std::string_view>;

// Compares by length first, then by bytes; the hot path of every chat line.
bool same(std::string_view a, std::string_view b) { return a.size() == b.size() && a == b; }
bool begins(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.compare(0, word.size(), word) == 0;
}

bool exact(std::string_view line, Words words) {
  for (const auto w : words)
    if (same(line, w)) return true;
  return false;
}

// The line is the word, or the word and one ASCII space: the rest, trimmed.
std::optional<std::string_view> spaced(std::string_view line, Words words) {
  for (const auto w : words) {
    if (same(line, w)) return std::string_view{};
    if (line.size() > w.size() && begins(line, w) && line[w.size()] == ' ') return trim(line.substr(w.size()));
  }
  return std::nullopt;
}

// The line begins with the word: the rest, trimmed.
std::optional<std::string_view> prefix(std::string_view line, Words words) {
  for (const auto w : words)
    if (begins(line, w)) return trim(line.substr(w.size()));
  return std::nullopt;
}

std::string_view drop_colon(std::string_view rest) {
  if (!rest.empty() && rest[0] == ':') return trim(rest.substr(1));
  return rest;
}

std::optional<std::string_view> prefix_colon(std::string_view line, Words words) {
  if (auto rest = prefix(line, words)) return drop_colon(*rest);
  return std::nullopt;
}

// "/org", "/team", "/room": the word alone, or followed by a space or a colon.
std::optional<std::string_view> word_then_colon(std::string_view line, std::string_view word) {
  if (!begins(line, word)) return std::nullopt;
  if (line.size() > word.size() && line[word.size()] != ' ' && line[word.size()] != ':') return std::nullopt;
  return drop_colon(trim(line.substr(word.size())));
}

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

OrgArgument org_argument(std::string_view a) {
  if (a.empty()) return OrgShow{};
  if (exact(a, {"off", "none", "unbind", "解绑"})) return OrgUnbind{};
  return OrgBind{std::string(a)};
}

std::optional<SlashCommand> switch_agent(std::string_view line) {
  if (!begins(line, "切换")) return std::nullopt;
  const std::string_view rest = trim(line.substr(std::string_view("切换").size()));
  for (const std::string_view word : {std::string_view("agent"), std::string_view("灵魂")}) {
    if (!begins(rest, word)) continue;
    const std::string_view id = trim(rest.substr(word.size()));
    if (id.empty()) return std::nullopt;
    return cmd::SwitchAgent{std::string(id)};
  }
  return std::nullopt;
}

std::optional<SlashCommand> context_view(std::string_view line) {
  if (exact(line, {"/context", "/上下文"})) return cmd::Context{ContextOverview{}};
  if (exact(line, {"/context decisions", "/上下文 决策", "/上下文决策"})) return cmd::Context{ContextDecisions{}};
  for (const std::string_view phrase : {"/context summary", "/上下文 摘要", "/上下文摘要"}) {
    if (same(line, phrase)) return cmd::Context{ContextSummary{}};
    if (line.size() > phrase.size() && begins(line, phrase) && line[phrase.size()] == ' ') {
      if (const auto n = unsigned_decimal(trim(line.substr(phrase.size())))) return cmd::Context{ContextSummary{*n}};
      return cmd::Context{ContextOverview{}};
    }
  }
  return std::nullopt;
}

std::optional<SlashCommand> journal(std::string_view line) {
  if (exact(line, {"/journal", "/日志", "/journal cleanup", "/journal 清理"})) return cmd::JournalCleanup{false};
  if (exact(line, {"/journal confirm", "/journal cleanup confirm", "/journal 清理确认"})) return cmd::JournalCleanup{true};
  return std::nullopt;
}

SlashCommand delegation(std::string_view a) {
  if (a.empty()) return cmd::DelegationStatus{};
  const std::string word = base::ascii_lower(a);
  if (exact(word, {"allow", "on", "ok", "允许", "启用"})) return cmd::SetDelegation{true};
  if (exact(word, {"deny", "off", "no", "拒绝", "禁用", "禁止"})) return cmd::SetDelegation{false};
  return cmd::DelegationStatus{};
}

ModeArgument mode_argument(std::string_view a) {
  if (a.empty()) return ModeShow{};
  if (const auto mode = permissions::parse_permission_auto_mode(a)) return ModeSet{*mode};
  return ModeUnknown{std::string(a)};
}

DreamingAction dreaming_action(std::string_view a) {
  if (exact(a, {"sweep", "run"})) return DreamingAction::Sweep;
  if (exact(a, {"promote"})) return DreamingAction::Promote;
  return DreamingAction::Status;
}

PlanModeSetting plan_mode_setting(std::string_view a) {
  if (exact(a, {"on", "开", "enable"})) return PlanModeSetting::On;
  if (exact(a, {"off", "关", "disable"})) return PlanModeSetting::Off;
  return PlanModeSetting::Status;
}

PlanAction plan_action(std::string_view a) {
  if (exact(a, {"approve", "approve_plan", "yes", "ok", "go", "lgtm", "批准", "同意"})) return PlanAction::Approve;
  if (exact(a, {"reject", "reject_plan", "deny", "no", "拒绝", "不批准"})) return PlanAction::Reject;
  return PlanAction::Show;
}

SlashCommand with_required(std::string_view a, MissingArgumentKind kind, auto make) {
  if (a.empty()) return cmd::MissingArgument{kind};
  return make(std::string(a));
}

}  // namespace

std::optional<SlashCommand> parse_slash_command(std::string_view raw) {
  const std::string normalized = normalize_slash_line(raw);
  const std::string_view line = normalized;
  if (line.empty()) return std::nullopt;

  if (exact(line, {"/start", "开始"})) return cmd::Start{};
  if (exact(line, {"/help", "/?", "/命令", "帮助"})) return cmd::Help{};
  if (prefix(line, {"/status"})) return cmd::Status{};
  if (exact(line, {"状态"})) return cmd::Status{};
  if (exact(line, {"/agents", "/灵魂", "列出agent", "列出 agent", "列出灵魂"})) return cmd::ListAgents{};
  if (auto a = prefix_colon(line, {"/agent"}))
    return with_required(*a, MissingArgumentKind::AgentId, [](std::string id) { return cmd::SwitchAgent{std::move(id)}; });
  if (begins(line, "切换")) return switch_agent(line);
  if (auto a = word_then_colon(line, "/org")) return cmd::Org{org_argument(*a)};
  if (auto a = word_then_colon(line, "/team")) return cmd::Team{parse_team_action(*a)};
  if (auto a = word_then_colon(line, "/room")) return cmd::Room{parse_room_command(*a)};
  if (auto a = spaced(line, {"/房间"})) return cmd::Room{parse_room_command(*a)};
  if (exact(line, {"/clear", "/c", "清空", "清空对话"})) return cmd::Clear{};
  if (exact(line, {"/topics", "/话题", "话题列表"})) return cmd::Topics{};
  if (auto a = prefix_colon(line, {"/new", "/topic"}))
    return with_required(*a, MissingArgumentKind::TopicTitle, [](std::string t) { return cmd::NewTopic{std::move(t)}; });
  if (exact(line, {"/新话题", "新话题", "新建话题"})) return cmd::MissingArgument{MissingArgumentKind::TopicTitle};
  if (auto a = spaced(line, {"/del"})) return cmd::DeleteTopic{non_empty(*a)};
  if (auto a = prefix(line, {"/delete", "/删除"})) return cmd::DeleteTopic{non_empty(*a)};
  if (exact(line, {"删除话题"})) return cmd::DeleteTopic{};
  if (exact(line, {"/abort", "中断", "中止", "6"})) return cmd::Abort{};
  if (exact(line, {"/compress"})) return cmd::Compress{};
  if (exact(line, {"/compact"})) return cmd::Compact{};
  if (auto a = spaced(line, {"/resume", "/恢复"})) return cmd::Resume{non_empty(*a)};
  if (auto a = spaced(line, {"/fork", "/分支"})) return cmd::Fork{non_empty(*a)};
  if (auto c = journal(line)) return c;
  if (auto c = context_view(line)) return c;
  if (exact(line, {"/cost", "/费用", "/成本"})) return cmd::Cost{};
  if (exact(line, {"/continue", "/继续", "继续工作", "接着做"})) return cmd::Continue{};
  if (auto a = spaced(line, {"/delegate"})) return delegation(*a);
  if (auto a = spaced(line, {"/checkpoint", "/检查点"})) return cmd::Checkpoint{parse_checkpoint_action(*a)};
  if (auto a = spaced(line, {"/mode", "/模式"})) return cmd::Mode{mode_argument(*a)};
  if (auto a = prefix(line, {"/dreaming"})) return cmd::Dreaming{dreaming_action(*a)};
  if (auto a = prefix(line, {"/planmode", "/plan-first"})) return cmd::PlanMode{plan_mode_setting(*a)};
  if (auto a = prefix(line, {"/plan"})) return cmd::Plan{plan_action(*a)};
  if (auto a = prefix(line, {"/mcp"})) return cmd::Mcp{exact(*a, {"reload", "重载"}) ? McpAction::Reload : McpAction::List};
  if (auto a = prefix(line, {"/pair"})) return cmd::Pair{parse_pair_command(*a)};
  if (exact(line, {"/tool-grants", "/工具授权"})) return cmd::ToolGrants{};
  if (auto a = prefix(line, {"/allow-tool"})) return parse_allow_tool(*a);
  if (auto a = prefix(line, {"/revoke-tool"})) return cmd::RevokeTool{std::string(*a)};
  if (auto a = prefix(line, {"/tools"})) {
    if (auto tools = parse_tools_command(*a)) return cmd::Tools{std::move(*tools)};
    return cmd::MissingArgument{MissingArgumentKind::ToolsSubcommand};
  }
  if (auto a = prefix(line, {"/wf", "/workflow", "/automation"})) return cmd::Workflow{parse_workflow_command(*a)};
  if (auto a = spaced(line, {"/steer", "/纠偏"}))
    return with_required(*a, MissingArgumentKind::SteerText, [](std::string t) { return cmd::Steer{std::move(t)}; });
  if (prefix(line, {"/config"})) return cmd::Config{};
  if (auto a = spaced(line, {"/skills", "/skill"})) return cmd::Skills{parse_skill_command(*a)};
  if (exact(line, {"/技能"})) return cmd::Skills{SkillList{}};
  if (auto a = prefix(line, {"/search", "/搜索"}))
    return with_required(*a, MissingArgumentKind::SearchQuery, [](std::string q) { return cmd::Search{std::move(q)}; });
  return std::nullopt;
}

}  // namespace zelt::slash
