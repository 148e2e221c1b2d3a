#include "ai/slash/slash_catalogue.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/slash/slash_text.hpp"
#include "ai/ingress/typo_match.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "i18n/localisation.hpp"

namespace zelt::slash {

namespace {

using A = std::string_view;
constexpr A kStart[] = {"/start", "开始"};
constexpr A kHelp[] = {"/help", "/?", "帮助", "/命令"};
constexpr A kStatus[] = {"/status", "状态"};
constexpr A kAgent[] = {"/agent"};
constexpr A kAgents[] = {"/agents", "/灵魂", "列出agent", "列出 agent", "列出灵魂"};
constexpr A kOrg[] = {"/org"};
constexpr A kTeam[] = {"/team"};
constexpr A kRoom[] = {"/room", "/房间"};
constexpr A kClear[] = {"/clear", "/c", "清空", "清空对话"};
constexpr A kNew[] = {"/new", "/topic", "/新话题", "新建话题", "新话题"};
constexpr A kDelete[] = {"/delete", "/del", "/删除", "删除话题"};
constexpr A kAbort[] = {"/abort", "中断", "中止", "6"};
constexpr A kCompact[] = {"/compress", "/compact"};
constexpr A kDreaming[] = {"/dreaming"};
constexpr A kPlan[] = {"/plan"};
constexpr A kPlanMode[] = {"/planmode", "/plan-first"};
constexpr A kMcp[] = {"/mcp"};
constexpr A kPair[] = {"/pair"};
constexpr A kSkill[] = {"/skill", "/skills", "/技能"};
constexpr A kTools[] = {"/tools"};
constexpr A kWorkflow[] = {"/wf", "/workflow", "/automation"};
constexpr A kSteer[] = {"/steer", "/纠偏"};
constexpr A kConfig[] = {"/config"};
constexpr A kContinue[] = {"/continue", "/继续", "继续工作", "接着做"};
constexpr A kResume[] = {"/resume", "/恢复"};
constexpr A kFork[] = {"/fork", "/分支"};
constexpr A kJournal[] = {"/journal", "/日志"};
constexpr A kContext[] = {"/context", "/上下文"};
constexpr A kCost[] = {"/cost", "/费用", "/成本"};
constexpr A kTopics[] = {"/topics", "/话题", "话题列表"};
constexpr A kCheckpoint[] = {"/checkpoint", "/检查点"};
constexpr A kMode[] = {"/mode", "/模式"};
constexpr A kDelegate[] = {"/delegate"};
constexpr A kSearch[] = {"/search", "/搜索"};
constexpr A kAllowTool[] = {"/allow-tool"};
constexpr A kRevokeTool[] = {"/revoke-tool"};
constexpr A kToolGrants[] = {"/tool-grants", "/工具授权"};

constexpr std::nullopt_t kNoMenu = std::nullopt;

const SlashCommandSpec kCatalogue[] = {
    {"start", "/start", "欢迎与完整命令说明", kStart, "start", true},
    {"help", "/help", "完整命令与快捷前缀说明", kHelp, "help", true},
    {"status", "/status", "运行状态（Agent/话题/计划）", kStatus, "status", true},
    {"agent", "/agent <id>", "切换 Agent（如 developer）", kAgent, "agent", false},
    {"agents", "/agents", "列出可用 Agent", kAgents, "agents", false},
    {"org", "/org [id|off]", "查看/绑定/解绑会话 org（用量与预算归属）", kOrg, "org", false},
    {"team", "/team [show <id>|create …|update …|delete <id> --yes|use <id>|off]",
     "团队管理（远程写命令需开启 team.remote_admin_*）", kTeam, "team", false},
    {"room", "/room [status|log [n]|roles]", "团队任务房间（IM 绑定 org 后可 /bind <工作项>，/unbind 退出房间）", kRoom,
     "room", false},
    {"clear", "/clear", "清空当前对话", kClear, "clear", false},
    {"new", "/new [标题]", "新建话题", kNew, "new", false},
    {"delete", "/delete [话题ID]", "删除话题记录", kDelete, kNoMenu, false},
    {"abort", "/abort", "中止待确认工具批次", kAbort, "abort", false},
    {"compact", "/compact", "强制记忆压缩", kCompact, "compact", false},
    {"dreaming", "/dreaming [sweep|promote|status]", "梦境扫掠（记忆巩固）", kDreaming, kNoMenu, true},
    {"plan", "/plan [show|approve|reject]", "查看/批准/拒绝执行计划", kPlan, "plan", false},
    {"planmode", "/planmode [on|off|status]", "开关计划模式（先规划后执行）", kPlanMode, "planmode", false},
    {"mcp", "/mcp [status|reload]", "MCP 连接状态/重载", kMcp, "mcp", true},
    {"pair", "/pair [id|序号|all|reject …|revoke …]", "列出/批准/拒绝远程私聊配对", kPair, "pair", true},
    {"skill", "/skill [list|reload|install [--force] <源>|pin <id>|unpin <id>|<id>]", "技能列表/安装/加载", kSkill,
     "skill", true},
    {"tools", "/tools [reload|market|install <id>]", "工具插件重载/市场/安装", kTools, "tools", true},
    {"workflow",
     "/wf [list|install <url|path>|sync|retry <node_id>|drafts|show <id>|approve <id> confirm [enable] "
     "[overwrite]|reject <id> [reason]]",
     "工作流包列表/安装/同步", kWorkflow, "wf", true},
    {"steer", "/steer <纠偏内容>", "运行中纠偏（下一轮工具前注入）", kSteer, "steer", false},
    {"config", "/config reload", "从磁盘重载配置", kConfig, kNoMenu, true},
    {"continue", "/continue", "恢复挂起的工作主线", kContinue, "continue", false},
    {"resume", "/resume [turn_id|last]", "本地恢复未完成回合（不自动续跑）", kResume, kNoMenu, false},
    {"fork", "/fork [title]", "复制当前话题为分支（源话题不改）", kFork, kNoMenu, false},
    {"journal", "/journal cleanup [confirm]", "列出/执行 journal 清理（默认只列清单）", kJournal, kNoMenu, false},
    {"context", "/context [decisions|summary [n]]", "上下文状态、会话决策与摘要溯源（本地只读）", kContext, kNoMenu,
     false},
    {"cost", "/cost", "本会话用量/成本/预算（本地只读）", kCost, kNoMenu, false},
    {"topics", "/topics", "列出最近话题", kTopics, "topics", false},
    {"checkpoint", "/checkpoint [list|create [标题]|preview <id>]", "检查点列表/创建/预览（回滚需工具确认）",
     kCheckpoint, "checkpoint", false},
    {"mode", "/mode [off|read_only|project|remote]", "Permission Auto 模式（按项目绑定；L4 永不自动）", kMode, "mode",
     false},
    {"delegate", "/delegate allow|deny", "允许或禁止本会话委派子 Agent", kDelegate, "delegate", false},
    {"search", "/search <关键词>", "跨话题全文检索历史对话", kSearch, "search", true},
    {"allow-tool", "/allow-tool <工具> [once|session|always]", "显式授权未披露工具（默认本回合；always 长期）",
     kAllowTool, kNoMenu, true},
    {"revoke-tool", "/revoke-tool <工具>", "撤销长期工具授权", kRevokeTool, kNoMenu, true},
    {"tool-grants", "/tool-grants", "列出长期工具授权", kToolGrants, kNoMenu, true},
};
static_assert(std::size(kCatalogue) == 37);

std::string text_of(const i18n::LanguageTag& locale, std::string_view id, const MessageSource& source) {
  std::optional<std::string> text = source ? source(locale, id) : i18n::translate(locale, id);
  return text ? std::move(*text) : std::string(id);
}

bool is_ascii_command_char(char c) { return detail::is_ascii_word_char(c) || c == '-'; }

// The ASCII slash aliases without their slash, sorted, once each.
const std::vector<std::string>& suggestion_candidates() {
  static const std::vector<std::string> candidates = [] {
    std::vector<std::string> out;
    for (const auto& row : kCatalogue)
      for (const std::string_view alias : row.aliases) {
        if (alias.size() < 2 || alias[0] != '/') continue;
        const std::string_view word = alias.substr(1);
        if (std::all_of(word.begin(), word.end(), is_ascii_command_char)) out.emplace_back(word);
      }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return candidates;
}

}  // namespace

std::span<const SlashCommandSpec> slash_command_catalogue() { return kCatalogue; }

std::string slash_command_description(const SlashCommandSpec& row, const i18n::LanguageTag& locale,
                                      const MessageSource& source) {
  return text_of(locale, "common-core-slash-" + std::string(row.id), source);
}

std::optional<BotCommandEntry> bot_command_entry(const SlashCommandSpec& row, const i18n::LanguageTag& locale,
                                                 const MessageSource& source) {
  if (!row.telegram) return std::nullopt;
  const std::string description = slash_command_description(row, locale, source);
  return BotCommandEntry{std::string(*row.telegram), std::string(base::prefix_chars(description, 256))};
}

std::string slash_help_text(const i18n::LanguageTag& locale, const MessageSource& source) {
  auto t = [&](std::string_view id) { return text_of(locale, id, source); };
  std::vector<std::string> lines;
  lines.push_back(t("common-core-help-welcome-title"));
  lines.emplace_back();
  lines.push_back(t("common-core-help-special-prefix-header"));
  for (const std::string_view id : {"common-core-help-prefix-plan", "common-core-help-prefix-steer-bang",
                                    "common-core-help-prefix-steer", "common-core-help-prefix-abort-steer",
                                    "common-core-help-prefix-abort", "common-core-help-prefix-telegram"})
    lines.push_back("  " + t(id));
  lines.emplace_back();
  lines.push_back(t("common-core-help-plan-header"));
  lines.push_back("  " + t("common-core-help-plan-approve"));
  lines.push_back("  " + t("common-core-help-plan-reject"));
  lines.emplace_back();
  lines.push_back(t("common-core-help-tool-confirm-header"));
  lines.push_back("  " + t("common-core-help-tool-confirm-body"));
  lines.emplace_back();
  lines.push_back(t("common-core-help-slash-header"));
  for (const auto& row : kCatalogue)
    lines.push_back("  " + std::string(row.usage) + " — " + slash_command_description(row, locale, source));
  lines.emplace_back();
  lines.push_back(t("common-core-help-footer"));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string current_slash_help_text() { return slash_help_text(i18n::current_locale()); }

std::string terminal_slash_help_text() {
  const auto locale = i18n::current_locale();
  return slash_help_text(locale) + "\n\n" + text_of(locale, "common-core-cli-extra", {});
}

std::string slash_commands_json_for(const i18n::LanguageTag& locale, const MessageSource& source) {
  nlohmann::json commands = nlohmann::json::array();
  for (const auto& row : kCatalogue) {
    nlohmann::json aliases = nlohmann::json::array();
    for (const std::string_view alias : row.aliases) aliases.push_back(alias);
    commands.push_back({{"aliases", std::move(aliases)},
                        {"headless", row.headless},
                        {"id", row.id},
                        {"summary", slash_command_description(row, locale, source)},
                        {"telegram", row.telegram ? nlohmann::json(*row.telegram) : nlohmann::json(nullptr)},
                        {"usage", row.usage}});
  }
  const nlohmann::json list = {{"commands", std::move(commands)}, {"count", std::size(kCatalogue)}};
  // A catalogue text with broken bytes must not take the list down.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string slash_commands_json() { return slash_commands_json_for(i18n::current_locale()); }

std::optional<SlashCorrection> suggest_slash_correction(std::string_view line) {
  const auto [word, rest] = detail::split_first_word(line);
  if (word.size() < 5 || word.size() > 25 || word[0] != '/') return std::nullopt;
  const std::string_view name = word.substr(1);
  if (!std::all_of(name.begin(), name.end(), is_ascii_command_char)) return std::nullopt;
  const auto& candidates = suggestion_candidates();
  const std::string lower = base::ascii_lower(name);
  for (const auto& c : candidates)
    if (base::ascii_lower(c) == lower) return std::nullopt;
  const auto match = ingress::unique_one_edit_match(name, std::span<const std::string>(candidates));
  if (!match) return std::nullopt;
  const bool always = *match == "steer" || *match == "search";
  const bool bare_only = *match == "start" || *match == "help" || *match == "status" || *match == "agents" ||
                         *match == "topics" || *match == "continue" || *match == "plan";
  if (!always && !(bare_only && rest.empty())) return std::nullopt;
  SlashCorrection out;
  out.suggested = "/" + *match;
  out.typed = std::string(word);
  out.corrected_line = rest.empty() ? out.suggested : out.suggested + " " + std::string(rest);
  return out;
}

}  // namespace zelt::slash
