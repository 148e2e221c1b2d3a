#include "ai/skills/prompt/skill_prompt.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/skills/files/skill_extra_files.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::skills {

namespace {

using config::PromptLanguage;

constexpr std::string_view kSeparator = "\n\n---\n\n";

std::string_view pick(PromptLanguage language, std::string_view chinese, std::string_view english) {
  return language == PromptLanguage::En ? english : chinese;
}

bool allowed_by(const std::optional<std::vector<std::string>>& allow, std::string_view id) {
  return !allow || std::find(allow->begin(), allow->end(), id) != allow->end();
}

// The source word of a catalogue entry, the same in both languages.
std::string_view source_word(const SkillRegistry& registry, std::string_view id) {
  auto has = [id](const std::vector<Skill>& list) {
    return std::any_of(list.begin(), list.end(), [id](const Skill& s) { return s.id == id; });
  };
  if (has(registry.filesystem)) return "filesystem";
  if (has(registry.customs)) return "custom";
  return "builtin";
}

std::string root_only_section(const SkillCatalogueOptions& options) {
  if (options.skills_allow && options.skills_allow->empty()) return {};
  const auto roots = skill_roots(options.workspace_root);
  if (roots.empty()) return {};
  std::string text(pick(options.language, "# 可用技能（只给目录）\n\n技能根目录：\n",
                        "# Available skills (directory only)\n\nSkill roots:\n"));
  for (const auto& root : roots) text += fmt::format("\n- `{}`", root.string());
  text += pick(options.language, "\n\n用 `list_skills` 查看技能列表；需要时用 `load_skill` 装载全文。",
               "\n\nUse `list_skills` to list skills; call `load_skill` for full text when needed.");
  return text;
}

// A skill's score parts for a message: the starting score for the agent, and what the message
// itself matched (tags, the id, shared words).
struct SkillMessageScore {
  std::string id;
  int start = 0;
  int matched = 0;
};

constexpr std::array<std::string_view, 14> kSharedWords = {"审查", "review", "测试", "test",  "搜索",
                                                           "search", "实现", "implement", "重构", "simplify",
                                                           "邮件", "email", "回测", "backtest"};

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether `word` occurs in `text` as a word: an end of the word that is a Latin letter, digit, "-"
// or "_" must meet a character that is none of these (or the end of the text), so "search" is not
// found in "research"; an end in CJK (or any other non-Latin character) matches anywhere, since
// those scripts do not set words apart.
bool holds_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  const bool latin_start = is_token_char(word.front());
  const bool latin_end = is_token_char(word.back());
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if (latin_start && at > 0 && is_token_char(text[at - 1])) continue;
    if (latin_end && end < text.size() && is_token_char(text[end])) continue;
    return true;
  }
  return false;
}

// The scored skills of the catalogue, best first, equal scores by id.
std::vector<SkillMessageScore> scored_skills(const SkillRegistry& registry, std::string_view message,
                                             std::string_view agent_id) {
  const std::string lowered = base::ascii_lower(message);
  std::vector<SkillMessageScore> scores;
  for (const Skill* skill : enabled_skills(registry)) {
    SkillMessageScore score{skill->id};
    const auto& agents = skill->recommended_agents;
    if (agents.empty() || std::find(agents.begin(), agents.end(), agent_id) != agents.end()) score.start = 2;
    for (const std::string& tag : skill->tags)
      if (holds_word(lowered, base::ascii_lower(tag))) score.matched += 3;
    if (holds_word(lowered, base::ascii_lower(skill->id))) score.matched += 5;
    const std::string description = base::ascii_lower(skill->description);
    for (std::string_view word : kSharedWords)
      if (holds_word(lowered, word) && holds_word(description, word)) score.matched += 2;
    if (score.start + score.matched > 0) scores.push_back(std::move(score));
  }
  std::stable_sort(scores.begin(), scores.end(), [](const SkillMessageScore& a, const SkillMessageScore& b) {
    const int sa = a.start + a.matched, sb = b.start + b.matched;
    return sa != sb ? sa > sb : a.id < b.id;
  });
  return scores;
}

}  // namespace

std::string skill_catalogue_prompt(const SkillRegistry& registry, const SkillCatalogueOptions& options) {
  const std::vector<const Skill*> catalogue = enabled_skills(registry);
  if (catalogue.empty()) return {};
  if (options.mode == config::SkillsCatalogMode::RootOnly) return root_only_section(options);
  std::vector<const Skill*> shown;
  for (const Skill* skill : catalogue)
    if (allowed_by(options.skills_allow, skill->id)) shown.push_back(skill);
  if (shown.empty()) return {};
  const PromptLanguage language = options.language;
  std::string text(pick(
      language,
      "# 可用技能（渐进披露，全局共享）\n用 `list_skills` 查看完整列表；用 `load_skill` 装载全文；用 `unload_skill` "
      "卸载；用 `install_skill` 从 URL/GitHub 安装（安装前自动安全审查）；`uninstall_skill` "
      "从全局目录删除。需要使用时再 `load_skill`。\n",
      "# Available skills (progressive disclosure, global)\nUse `list_skills` for the full list; `load_skill` to load "
      "the full text; `unload_skill` to unload;`install_skill` to install from URL/GitHub (auto security review "
      "first); `uninstall_skill` to delete from the global dir. Call `load_skill` only when you need the skill.\n"));
  if (options.mode == config::SkillsCatalogMode::Summary) {
    for (const Skill* skill : shown) text += fmt::format("\n- **{}** (`{}`)", skill->name, skill->id);
    return text;
  }
  const SkillStatsStore stats = load_skill_stats();
  const std::int64_t now = skill_stats_now_secs();
  for (const Skill* skill : shown) {
    text += fmt::format("\n- **{}** (`{}`): {}{}", skill->name, skill->id, skill->description,
                        skill_stat_badges(stats, skill->id, now, language));
    if (skill->source_path) {
      text += fmt::format("\n  {}: `{}`", pick(language, "路径", "Path"), *skill->source_path);
    } else {
      text += fmt::format("\n  {}: {}{}", pick(language, "来源", "Source"), source_word(registry, skill->id),
                          pick(language, "（load_skill 加载全文）", " (load_skill for full text)"));
    }
  }
  return text;
}

SkillPromptSections active_skills_section(std::string prompt, std::span<const ActiveSkill> active,
                                          const SkillRegistry& registry, PromptLanguage language) {
  std::vector<std::string> blocks;
  std::vector<std::string> tools;
  for (const ActiveSkill& entry : active) {
    const Skill* skill = find_skill_by_id(registry, entry.id);
    if (!skill) continue;
    std::string block =
        fmt::format("{}：{}\n\n{}", pick(language, "## 激活技能", "## Active skill"), skill->name, skill->system_prompt);
    if (!entry.params.empty()) {
      block += fmt::format("\n\n{}", pick(language, "参数：", "Params:"));
      for (const auto& [name, value] : entry.params) block += fmt::format("\n- {}: {}", name, value);
      block += '\n';
    }
    blocks.push_back(std::move(block));
    tools.insert(tools.end(), skill->auto_allow_tools.begin(), skill->auto_allow_tools.end());
  }
  if (blocks.empty()) return {std::move(prompt), {}};
  std::string joined;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) joined += kSeparator;
    joined += blocks[i];
  }
  return {fmt::format("{}{}{}{}", prompt, kSeparator,
                      pick(language, "# 当前激活的技能指令\n\n", "# Active skill instructions\n\n"), joined),
          std::move(tools)};
}

SkillPromptSections skill_prompt_sections(std::string prompt, std::span<const ActiveSkill> active,
                                          const SkillRegistry& registry, bool add_catalogue,
                                          const SkillCatalogueOptions& options) {
  if (add_catalogue) {
    const std::string catalogue = skill_catalogue_prompt(registry, options);
    if (!catalogue.empty()) prompt = fmt::format("{}{}{}", prompt, kSeparator, catalogue);
  }
  if (active.empty()) return {std::move(prompt), {}};
  SkillPromptSections sections = active_skills_section(std::move(prompt), active, registry, options.language);
  // Tools of unreviewed workspace skills still ask: their names are dropped from the grant list.
  std::vector<std::string> granted;
  for (const ActiveSkill& entry : active) {
    const Skill* skill = find_skill_by_id(registry, entry.id);
    if (!skill) continue;
    if (!skill_from_workspace(*skill, options.workspace_root))
      granted.insert(granted.end(), skill->auto_allow_tools.begin(), skill->auto_allow_tools.end());
  }
  sections.auto_allowed_tools = std::move(granted);
  return sections;
}

std::string skill_header_text(const Skill& skill, PromptLanguage language) {
  std::string text =
      fmt::format("{} {} (`{}`)\n\n{}", pick(language, "# 技能", "# Skill"), skill.name, skill.id, skill.system_prompt);
  if (skill.source_path)
    text += fmt::format("\n\n{}: `{}`{}", pick(language, "路径", "Path"), *skill.source_path,
                        pick(language, "。同目录下的 `scripts/`、`references/`、`assets/` 可用 read_file 按需读取。",
                             ". Files under `scripts/`, `references/`, `assets/` in the same dir can be read with "
                             "read_file on demand."));
  if (skill.source_path) {
    // The files of those three folders, so the agent can name them to read_file directly.
    const std::filesystem::path folder = std::filesystem::path(*skill.source_path).parent_path();
    const std::vector<std::string> files = list_skill_files(folder);
    std::string listed;
    for (const auto& file : files) {
      if (!file.starts_with("scripts/") && !file.starts_with("references/") && !file.starts_with("assets/")) continue;
      listed += fmt::format("{}`{}`", listed.empty() ? "" : ", ", file);
    }
    if (!listed.empty()) text += fmt::format("\n{}: {}", pick(language, "可读文件", "Files"), listed);
  }
  return text;
}

std::string skill_list_text(const SkillRegistry& registry, std::span<const std::string> active_ids,
                            PromptLanguage language) {
  const std::vector<const Skill*> catalogue = enabled_skills(registry);
  const std::string global = global_skills_dir().string();
  if (catalogue.empty())
    return language == PromptLanguage::En
               ? fmt::format("No skills available. Use `install_skill` to install from URL/GitHub into the global dir "
                             "{} (shared by all agents); `uninstall_skill` deletes global installs. Call `load_skill` "
                             "only when you need the skill.",
                             global)
               : fmt::format("当前没有可用技能。可用 `install_skill` 从 URL/GitHub 安装到全局目录 {}（所有 Agent "
                             "共享）；`uninstall_skill` 可删除全局安装。需要使用时再 `load_skill`。",
                             global);
  const SkillStatsStore stats = load_skill_stats();
  const std::int64_t now = skill_stats_now_secs();
  std::vector<std::string> lines = {
      std::string(pick(language, "# 技能列表（全局，所有 Agent 可用）", "# Skill list (global, all agents)")),
      fmt::format("{}: `{}`", pick(language, "全局安装目录", "Global install dir"), global), ""};
  for (const Skill* skill : catalogue) {
    const bool loaded = std::find(active_ids.begin(), active_ids.end(), skill->id) != active_ids.end();
    lines.push_back(fmt::format("- **{}** (`{}`){}: {}{}", skill->name, skill->id,
                                loaded ? pick(language, " **[已装载]**", " **[loaded]**") : "", skill->description,
                                skill_stat_badges(stats, skill->id, now, language)));
    if (!skill->recommended_agents.empty())
      lines.push_back(fmt::format("  {}: {}", pick(language, "推荐 Agent", "Recommended agents"),
                                  fmt::join(skill->recommended_agents, ", ")));
  }
  if (!active_ids.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& id : active_ids) quoted.push_back(fmt::format("`{}`", id));
    lines.push_back("");
    lines.push_back(fmt::format("{}: {}", pick(language, "已装载", "Loaded"), fmt::join(quoted, ", ")));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::optional<std::string> skill_allowlist_block_message(std::string_view skill_id, std::string_view agent_id,
                                                         const config::AgentCapability* capability,
                                                         SkillAllowBypass bypass, PromptLanguage language) {
  if (bypass.named_in_message || bypass.active_user_named || !capability ||
      allowed_by(capability->skills_allow, skill_id))
    return std::nullopt;
  return language == PromptLanguage::En
             ? fmt::format("Agent `{0}` skill allowlist blocks loading `{1}`. switch_agent, have the user name the "
                           "skill explicitly, or load manually with `/skill {1}`.",
                           agent_id, skill_id)
             : fmt::format("当前 Agent `{0}` 的技能白名单不允许加载 `{1}`。请 switch_agent、请用户在消息中明确点名该技能，"
                           "或使用 `/skill {1}` 手动加载。",
                           agent_id, skill_id);
}

bool text_mentions_token(std::string_view text, std::string_view token) {
  if (token.empty()) return false;
  if (text == token || text.find(fmt::format("`{}`", token)) != std::string_view::npos) return true;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_token_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (base::ascii_iequals(text.substr(at, end - at), token)) return true;
    at = end;
  }
  return false;
}

bool user_named_skill(std::string_view message, std::string_view skill_id, const SkillRegistry& registry) {
  const std::string text = base::ascii_lower(base::trim_unicode_space(message));
  if (text.empty()) return false;
  const std::string id = base::ascii_lower(skill_id);
  if (text_mentions_token(text, id)) return true;
  if (const Skill* skill = find_skill_by_id(registry, skill_id);
      skill && text_mentions_token(text, base::ascii_lower(skill->name)))
    return true;
  const bool holds_id = !id.empty() && text.find(id) != std::string::npos;
  if (!holds_id) return false;
  if (text.find("/skill") != std::string::npos) return true;
  static constexpr std::string_view kLoadPhrases[] = {"load_skill", "load skill", "加载技能",  "装载技能", "加载该技能",
                                                      "用这个技能", "使用技能",   "use skill", "load the skill"};
  return std::any_of(std::begin(kLoadPhrases), std::end(kLoadPhrases),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

std::vector<std::string> rank_skills_for_message(const SkillRegistry& registry, std::string_view message,
                                                 std::string_view agent_id, std::size_t count) {
  std::vector<std::string> ids;
  for (auto& score : scored_skills(registry, message, agent_id)) {
    if (ids.size() >= count) break;
    ids.push_back(std::move(score.id));
  }
  return ids;
}

std::vector<std::string> matched_skills_for_message(const SkillRegistry& registry, std::string_view message,
                                                    std::string_view agent_id) {
  std::vector<std::string> ids;
  for (auto& score : scored_skills(registry, message, agent_id))
    if (score.matched > 0) ids.push_back(std::move(score.id));
  return ids;
}

}  // namespace zelt::skills
