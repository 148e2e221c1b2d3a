// The small languages after "/team", "/wf", "/skill", "/tools", "/checkpoint", "/pair",
// "/allow-tool" and "/room". They only take the argument apart; a malformed one becomes a case
// carrying the text the user will see.
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_text.hpp"
#include "base/text_case.hpp"

namespace zelt::slash {

using detail::tokens;
using detail::trim;

namespace {

bool begins(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.compare(0, word.size(), word) == 0;
}

// The rest after `word` followed by one ASCII space, trimmed; nothing when `a` does not begin so.
std::optional<std::string_view> after_word(std::string_view a, std::string_view word) {
  if (a.size() > word.size() && begins(a, word) && a[word.size()] == ' ') return trim(a.substr(word.size()));
  return std::nullopt;
}

std::string join(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += ' ';
    out.append(parts[i]);
  }
  return out;
}

constexpr std::string_view kTeamCreateUsage =
    "用法：/team create <id> <名称> [--template 开发|调研|量化] [--members a,b] [--coordinator role]";
constexpr std::string_view kTeamUpdateUsage =
    "用法：/team update <id> [--name 名称] [--members a,b] [--coordinator role] [--force]";

}  // namespace

TeamAction parse_team_action(std::string_view argument) {
  const auto parts = tokens(argument);
  if (parts.empty()) return TeamList{};
  const std::string_view word = parts[0];

  std::vector<std::string_view> positional;
  std::map<std::string, std::string, std::less<>> options;  // the last value of a name counts
  bool force = false, yes = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view t = parts[i];
    if (t == "--force") { force = true; continue; }
    if (t == "--yes") { yes = true; continue; }
    if (begins(t, "--")) {
      const std::string_view name = t.substr(2);
      if (i + 1 >= parts.size() || (parts[i + 1].size() >= 2 && begins(parts[i + 1], "--")))
        return TeamInvalid{fmt::format("参数 `--{}` 缺少值", name)};
      options[std::string(name)] = std::string(parts[++i]);
      continue;
    }
    positional.push_back(t);
  }
  auto option = [&](std::string_view name) -> std::optional<std::string> {
    if (auto it = options.find(name); it != options.end()) return it->second;
    return std::nullopt;
  };
  // The member list of "--members"; nothing when absent, an error text when it names no one.
  std::optional<std::string> members_error;
  auto members = [&]() -> std::optional<std::vector<std::string>> {
    const auto value = option("members");
    if (!value) return std::nullopt;
    std::vector<std::string> out;
    std::string_view rest = *value;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view part = trim(rest.substr(0, comma));
      if (!part.empty()) out.emplace_back(part);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (out.empty()) members_error = "`--members` 不能为空（逗号分隔 Agent id）";
    return out;
  };

  if (word == "list") return TeamList{};
  if (word == "off") return TeamOff{};
  if (word == "use") {
    if (positional.size() != 1) return TeamInvalid{"用法：/team use <id>"};
    return TeamUse{std::string(positional[0])};
  }
  if (word == "show") {
    if (positional.size() != 1) return TeamInvalid{"用法：/team show <id>"};
    return TeamShow{std::string(positional[0])};
  }
  if (word == "create") {
    if (positional.size() < 2) return TeamInvalid{std::string(kTeamCreateUsage)};
    TeamCreate create;
    create.id = std::string(positional[0]);
    create.name = join(positional, 1);
    create.template_name = option("template").value_or("");
    create.coordinator = option("coordinator").value_or("");
    auto list = members();
    if (members_error) return TeamInvalid{*members_error};
    create.members = list.value_or(std::vector<std::string>{});
    return create;
  }
  if (word == "update") {
    if (positional.size() != 1) return TeamInvalid{std::string(kTeamUpdateUsage)};
    TeamUpdate update;
    update.id = std::string(positional[0]);
    update.name = option("name");
    update.coordinator = option("coordinator");
    update.members = members();
    if (members_error) return TeamInvalid{*members_error};
    update.force = force;
    return update;
  }
  if (word == "delete") {
    if (positional.size() != 1) return TeamInvalid{"用法：/team delete <id> --yes [--force]"};
    return TeamDelete{std::string(positional[0]), yes, force};
  }
  return TeamInvalid{fmt::format("未知子命令 `{}`\n用法：/team [show <id>|create …|update …|delete <id> --yes|use <id>|off]", word)};
}

WorkflowCommand parse_workflow_command(std::string_view a) {
  if (a == "list") return WorkflowList{};
  if (a == "sync") return WorkflowSync{};
  if (a == "drafts" || a == "草稿") return WorkflowDrafts{};
  for (const std::string_view w : {"show", "查看"})
    if (auto rest = after_word(a, w)) return WorkflowShow{std::string(*rest)};
  if (auto rest = after_word(a, "install")) return WorkflowInstall{std::string(*rest)};
  if (auto rest = after_word(a, "retry")) return WorkflowRetry{std::string(*rest)};
  for (const std::string_view w : {"approve", "批准"}) {
    if (auto rest = after_word(a, w)) {
      const auto parts = tokens(*rest);
      if (parts.empty()) return WorkflowList{};
      WorkflowApprove approve;
      approve.id = std::string(parts[0]);
      for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string flag = base::ascii_lower(parts[i]);
        if (flag == "confirm" || flag == "确认") approve.confirm = true;
        else if (flag == "enable" || flag == "启用") approve.enable = true;
        else if (flag == "overwrite" || flag == "覆盖") approve.overwrite = true;
      }
      return approve;
    }
  }
  for (const std::string_view w : {"reject", "拒绝"}) {
    if (auto rest = after_word(a, w)) {
      const auto [id, reason] = detail::split_first_word(*rest);
      return WorkflowReject{std::string(id), std::string(reason)};
    }
  }
  return WorkflowList{};
}

SkillCommand parse_skill_command(std::string_view a) {
  if (a.empty() || a == "list") return SkillList{};
  if (a == "reload" || a == "重载" || a == "重扫") return SkillRescan{};
  if (a == "archive") return SkillArchive{};
  if (a == "stats" || a == "curator") return SkillStats{};
  if (auto rest = after_word(a, "pin")) return SkillPin{std::string(*rest)};
  if (auto rest = after_word(a, "unpin")) return SkillUnpin{std::string(*rest)};
  if (auto rest = after_word(a, "install")) {
    std::string_view source = *rest;
    bool force = false;
    if (source == "--force") {
      source = {};
      force = true;
    } else if (auto after = after_word(source, "--force")) {
      source = *after;
      force = true;
    }
    if (!source.empty()) return SkillInstall{std::string(source), force};
  }
  return SkillLoad{std::string(a)};
}

std::optional<ToolsCommand> parse_tools_command(std::string_view a) {
  if (a == "reload" || a == "重载") return ToolsReload{};
  if (a == "market" || a == "list" || a == "市场") return ToolsMarket{};
  if (auto rest = after_word(a, "install")) return ToolsInstall{std::string(*rest)};
  return std::nullopt;
}

CheckpointAction parse_checkpoint_action(std::string_view a) {
  if (a.empty() || a == "list" || a == "列表") return CheckpointList{};
  if (a == "create" || a == "创建") return CheckpointCreate{};
  for (const std::string_view w : {"create", "创建"})
    if (auto rest = after_word(a, w)) return CheckpointCreate{std::string(*rest)};
  for (const std::string_view w : {"preview", "show", "预览"})
    if (auto rest = after_word(a, w)) return CheckpointPreview{std::string(*rest)};
  return CheckpointUnknown{std::string(a)};
}

PairCommand parse_pair_command(std::string_view a) {
  if (begins(a, "reject")) return PairReject{std::string(trim(a.substr(6)))};
  if (begins(a, "revoke")) return PairRevoke{std::string(trim(a.substr(6)))};
  if (begins(a, "approve")) {
    const std::string_view rest = trim(a.substr(7));
    if (rest.empty()) return PairList{};
    return PairApprove{std::string(rest)};
  }
  if (a.empty()) return PairList{};
  return PairApprove{std::string(a)};
}

cmd::AllowTool parse_allow_tool(std::string_view a) {
  const auto parts = tokens(a);
  cmd::AllowTool out;
  if (!parts.empty()) out.tool = std::string(parts[0]);
  if (parts.size() > 1) out.scope = std::string(parts[1]);
  return out;
}

RoomCommand parse_room_command(std::string_view argument) {
  const auto parts = tokens(argument);
  if (parts.empty()) return RoomStatus{};
  const std::string word = base::ascii_lower(parts[0]);
  if (word == "status" || word == "状态") return RoomStatus{};
  if (word == "roles" || word == "角色") return RoomRoles{};
  if (word == "log" || word == "日志") {
    if (parts.size() < 2) return RoomLog{20};
    std::string_view count = parts[1];
    if (begins(count, "+")) count.remove_prefix(1);
    const bool digits = !count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) return RoomLog{20};
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec == std::errc::result_out_of_range || n > 50) return RoomLog{50};
    return RoomLog{n == 0 ? std::size_t{1} : static_cast<std::size_t>(n)};
  }
  return RoomError{fmt::format("未知子命令 `{}`\n用法：/room [status|log [n]|roles]", parts[0])};
}

}  // namespace zelt::slash
