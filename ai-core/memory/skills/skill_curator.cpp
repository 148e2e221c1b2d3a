#include "memory/skills/skill_curator.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace zelt::memory {

namespace {

std::int64_t now_secs_of(const base::WallClock& clock) {
  return static_cast<std::int64_t>(base::unix_secs_at(clock()));
}

const skills::SkillStats* entry_of(const skills::SkillStatsStore& store, std::string_view skill_id) {
  const auto it = store.stats.find(std::string(skill_id));
  return it == store.stats.end() ? nullptr : &it->second;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string skill_curator_report(std::span<const std::string> loaded_skill_ids,
                                 std::span<const std::string> all_skill_ids, const base::WallClock& clock) {
  const skills::SkillStatsStore store = skills::load_skill_stats();
  const std::int64_t now = now_secs_of(clock);
  std::vector<std::string> lines = {"# Skills Curator", "pin 保护的技能不会被归档；归档只打标，不删除 SKILL.md。",
                                    fmt::format("闲置阈值：{} 天未使用。", kSkillIdleSecs / 86400), ""};
  if (loaded_skill_ids.empty()) {
    lines.push_back("当前没有可用技能。");
    return join_lines(lines);
  }
  lines.push_back("## 使用情况");
  for (const std::string& id : loaded_skill_ids) {
    const skills::SkillStats* entry = entry_of(store, id);
    const std::string last = entry && entry->last_used_secs >= 1
                                 ? fmt::format("{} 秒前", std::max<std::int64_t>(0, now - entry->last_used_secs))
                                 : std::string("从未");
    lines.push_back(fmt::format("- {}`{}` 使用 {} 次，上次 {}{}", entry && entry->pinned ? "📌 " : "", id,
                                entry ? entry->use_count : 0, last, skill_is_idle(store, id, now) ? " ⚠闲置" : ""));
  }
  std::vector<std::string> archived;
  for (const std::string& id : all_skill_ids)
    if (const skills::SkillStats* entry = entry_of(store, id); entry && entry->archived && !entry->pinned)
      archived.push_back(fmt::format("- `{}`", id));
  if (!archived.empty()) {
    lines.push_back("");
    lines.push_back("## 已归档（`/skill pin <id>` 可恢复）");
    lines.insert(lines.end(), archived.begin(), archived.end());
  }
  lines.push_back("");
  lines.push_back("命令：`/skill pin <id>` · `/skill unpin <id>` · `/skill archive`");
  return join_lines(lines);
}

std::string archive_idle_skills(std::span<const std::string> skill_ids, const base::WallClock& clock) {
  const std::int64_t now = now_secs_of(clock);
  std::vector<std::string> archived;
  auto saved = skills::update_skill_stats([&](skills::SkillStatsStore& store) {
    for (const std::string& id : skill_ids) {
      if (!skill_is_idle(store, id, now)) continue;
      store.stats[id].archived = true;
      archived.push_back(id);
    }
  });
  if (!saved) return fmt::format("归档保存失败: {}", saved.error().message);
  if (archived.empty()) return "没有需要归档的闲置技能（未 pin 且 30 天未使用的自定义/文件技能才会归档）。";
  std::sort(archived.begin(), archived.end());
  return fmt::format("✅ 已归档 {} 项：\n{}", archived.size(), join_lines(archived));
}

std::string set_skill_pinned(std::string_view skill_id, bool pinned) {
  auto saved = skills::update_skill_stats(
      [&](skills::SkillStatsStore& store) { skills::set_skill_pinned_flag(store, skill_id, pinned); });
  if (!saved) return fmt::format("保存失败: {}", saved.error().message);
  return pinned ? fmt::format("✅ 已 pin 技能 `{}`（不会被归档）", skill_id) : fmt::format("已取消 pin `{}`", skill_id);
}

}  // namespace zelt::memory
