#include "ai/skills/skill_stats.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"

namespace zelt::skills {

std::filesystem::path skill_stats_path() { return base::data_path(std::filesystem::path("ai") / "skill_stats.json"); }

SkillStatsStore load_skill_stats() {
  return record::read_state_text_or_default<SkillStatsStore>(
      skill_stats_path(), [](std::string_view text) { return record::from_text<SkillStatsStore>(text); });
}

Result<void> save_skill_stats(const SkillStatsStore& store) {
  return record::write_state_file(skill_stats_path(), record::to_json<SkillStatsStore, nlohmann::ordered_json>(store));
}

void set_skill_pinned_flag(SkillStatsStore& store, std::string_view skill_id, bool pinned) {
  SkillStats& entry = store.stats[std::string(skill_id)];
  entry.pinned = pinned;
  if (pinned) entry.archived = false;
}

namespace {

const SkillStats* stats_entry(const SkillStatsStore& store, std::string_view skill_id) {
  const auto it = store.stats.find(std::string(skill_id));
  return it == store.stats.end() ? nullptr : &it->second;
}

}  // namespace

Result<void> update_skill_stats(const std::function<void(SkillStatsStore&)>& change) {
  auto lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(skill_stats_path()),
                                          std::chrono::seconds(2));
  if (!lock) return std::unexpected(std::move(lock).error());
  if (!*lock) return std::unexpected(Error("skill_stats.json is locked by another process"));
  SkillStatsStore store = load_skill_stats();
  change(store);
  return save_skill_stats(store);
}

std::int64_t skill_stats_now_secs() {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(base::unix_now_secs(), std::numeric_limits<std::int64_t>::max()));
}

void record_skill_use(SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs) {
  SkillStats& entry = store.stats[std::string(skill_id)];
  if (entry.use_count != std::numeric_limits<std::uint64_t>::max()) ++entry.use_count;
  entry.last_used_secs = now_secs;
  entry.archived = false;
}

void record_skill_use_and_save(std::string_view skill_id) {
  const std::int64_t now = skill_stats_now_secs();
  (void)update_skill_stats([&](SkillStatsStore& store) { record_skill_use(store, skill_id, now); });
}

bool skill_is_archived(const SkillStatsStore& store, std::string_view skill_id) {
  const SkillStats* entry = stats_entry(store, skill_id);
  return entry && entry->archived && !entry->pinned;
}

bool skill_is_idle(const SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs) {
  const SkillStats* entry = stats_entry(store, skill_id);
  if (!entry || entry->pinned || entry->last_used_secs < 1) return false;
  // Compared without forming the difference, which could overflow for absurd stamps.
  return now_secs >= std::numeric_limits<std::int64_t>::min() + kSkillIdleSecs &&
         entry->last_used_secs <= now_secs - kSkillIdleSecs;
}

std::string skill_stat_badges(const SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs,
                              config::PromptLanguage language) {
  const SkillStats* entry = stats_entry(store, skill_id);
  if (!entry) return {};
  const bool chinese = language == config::PromptLanguage::Zh;
  std::string text;
  auto part = [&text](std::string_view piece) {
    text += " · ";
    text += piece;
  };
  if (entry->pinned) part("📌");
  if (entry->use_count > 0) part(chinese ? fmt::format("使用 {} 次", entry->use_count) : fmt::format("used {}×", entry->use_count));
  if (skill_is_idle(store, skill_id, now_secs)) part(chinese ? "⚠ 闲置" : "⚠ idle");
  return text;
}

}  // namespace zelt::skills
