#include "memory/dreaming/dreaming.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "base/atomic_write.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory-store/schema.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

constexpr std::size_t kReportCandidates = 40;
constexpr std::size_t kReportCandidateChars = 120;
constexpr std::size_t kReportClusters = 20;
constexpr std::size_t kReportClusterItems = 5;
constexpr std::size_t kReportItemChars = 100;
constexpr std::int64_t kStatusPendingRows = 5;
constexpr std::int64_t kManualPromotionRows = 50;

bool in_english(const config::AiConfig& config) { return config.prompt_language == config::PromptLanguage::En; }

std::string_view pick(bool english, std::string_view en, std::string_view zh) { return english ? en : zh; }

std::int64_t unix_now(const base::WallClock& clock) { return static_cast<std::int64_t>(base::unix_secs_at(clock())); }

// A decimal integer with an optional sign, the whole text; 0 for anything else.
std::int64_t stored_seconds(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::string_view digits = *value;
  // from_chars takes a "-" but no "+"; after a "+" only digits may follow.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return 0;
  }
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return out;
}

Result<void> write_report(std::string_view text) {
  const std::filesystem::path path = dreams_md_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return base::atomic_write_str(path, text);
}

}  // namespace

std::vector<std::string> dreaming_agent_ids(const config::AiConfig& config) {
  if (!config.memory.dreaming.fan_out_all_agents) return {std::string(agents::kAssistantAgentId)};
  const std::vector<config::AgentProfile> builtins = agents::builtin_agent_profile(config.prompt_language);
  std::vector<std::string> ids;
  const auto add = [&](const std::string& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const config::AgentProfile& profile : builtins) {
    const auto& hidden = config.hidden_builtin_agent_ids;
    if (std::find(hidden.begin(), hidden.end(), profile.id) == hidden.end()) add(profile.id);
  }
  for (const config::AgentProfile& profile : config.custom_agents) add(profile.id);
  if (ids.empty())
    for (const config::AgentProfile& profile : builtins) add(profile.id);
  return ids;
}

std::filesystem::path dreams_md_path() { return memory_store::memory_db_path().parent_path() / "DREAMS.md"; }

std::string render_dreams_md(const DreamAgentResult& sweep, config::PromptLanguage language,
                             std::string_view written_at) {
  const bool english = language == config::PromptLanguage::En;
  std::string out = fmt::format(fmt::runtime(pick(english, "# DREAMS.md\n\n_dreaming sweep @ {}_\n\n",
                                                  "# DREAMS.md\n\n_梦境扫掠 @ {}_\n\n")),
                                written_at);
  out += "## Light\n\n";
  if (sweep.candidates.empty()) {
    out += pick(english, "_(no candidates)_\n\n", "_（无候选）_\n\n");
  } else {
    const std::size_t shown = std::min(sweep.candidates.size(), kReportCandidates);
    for (std::size_t i = 0; i < shown; ++i) {
      const DreamCandidate& c = sweep.candidates[i];
      out += fmt::format("{}. [{}] {} · {}\n", i + 1, c.kind, base::truncate_chars(c.text, kReportCandidateChars),
                         c.agent_id);
    }
    out += "\n";
  }
  out += "## REM\n\n";
  if (sweep.clusters.empty()) {
    out += pick(english, "_(no theme clusters)_\n\n", "_（无主题聚类）_\n\n");
  } else {
    const std::size_t shown = std::min(sweep.clusters.size(), kReportClusters);
    for (std::size_t i = 0; i < shown; ++i) {
      const DreamCluster& cluster = sweep.clusters[i];
      out += fmt::format(fmt::runtime(pick(english, "### {} ({} items)\n", "### {}（{} 条）\n")), cluster.theme,
                         cluster.items.size());
      const std::size_t items = std::min(cluster.items.size(), kReportClusterItems);
      for (std::size_t j = 0; j < items; ++j)
        out += fmt::format("- {}\n", base::truncate_chars(cluster.items[j].text, kReportItemChars));
      out += "\n";
    }
  }
  out += "## Deep\n\n";
  if (sweep.report_lines.empty()) {
    out += pick(english, "_(no promotions this round)_\n", "_（本轮无晋升）_\n");
  } else {
    for (const std::string& line : sweep.report_lines) out += line + "\n";
  }
  return out;
}

Result<bool> dreaming_sweep_due(const config::AiConfig& config, const base::WallClock& clock) {
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  const std::int64_t last_run = stored_seconds(ZELT_TRY(memory_get_meta(backend, kDreamingLastRunKey)));
  const std::string_view frequency = base::trim_unicode_space(config.memory.dreaming.frequency);
  if (frequency.empty()) return false;
  const std::optional<std::int64_t> next = tasks::next_cron_run_after(last_run, frequency);
  return next && unix_now(clock) >= *next;
}

Result<DreamingSummary> run_dreaming_sweep(const config::AiConfig& config, bool force, const base::WallClock& clock) {
  const bool english = in_english(config);
  const config::DreamingSettings& settings = config.memory.dreaming;
  if (!config.memory.enabled) return std::unexpected(Error(std::string(pick(english, "Memory is not enabled", "记忆库未启用"))));
  if (!force && !settings.enabled)
    return std::unexpected(Error(std::string(pick(english, "Dreaming sweep is not enabled (memory.dreaming.enabled=false)",
                                                  "梦境扫掠未启用（memory.dreaming.enabled=false）"))));
  if (!force && !ZELT_TRY(dreaming_sweep_due(config, clock)))
    return std::unexpected(
        Error(std::string(pick(english, "The next dreaming sweep is not due yet", "尚未到达下次梦境扫掠时间"))));

  DreamAgentResult sweep;
  for (const std::string& agent : dreaming_agent_ids(config)) {
    DreamAgentResult pass = ZELT_TRY(
        dream_agent_pass(settings, config.prompt_language, config.memory.knowledge_max_entries, agent, clock));
    std::move(pass.candidates.begin(), pass.candidates.end(), std::back_inserter(sweep.candidates));
    std::move(pass.clusters.begin(), pass.clusters.end(), std::back_inserter(sweep.clusters));
    std::move(pass.report_lines.begin(), pass.report_lines.end(), std::back_inserter(sweep.report_lines));
    sweep.counts += pass.counts;
  }

  ZELT_TRY(write_report(
      render_dreams_md(sweep, config.prompt_language, base::local_time_text(clock(), "%Y-%m-%d %H:%M"))));
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  ZELT_TRY(memory_set_meta(backend, kDreamingLastRunKey, std::to_string(unix_now(clock))));
  ZELT_TRY(memory_set_meta(backend, kDreamingLastResultKey, dreaming_result_line(sweep.counts)));
  return sweep.counts;
}

std::string format_dreaming_status(const config::AiConfig& config) {
  const bool english = in_english(config);
  auto backend = memory_backend_from_config();
  if (!backend)
    return fmt::format(fmt::runtime(pick(english, "Memory store unavailable: {}", "记忆库不可用: {}")),
                       backend.error().message);
  const auto meta = [&](std::string_view key) {
    auto value = memory_get_meta(*backend, key);
    return value && *value ? **value : std::string();
  };
  const std::string last_run = meta(kDreamingLastRunKey);
  const std::string last_result = meta(kDreamingLastResultKey);
  const auto pending = memory_pending_dream_staging(*backend, kStatusPendingRows);
  const std::size_t pending_count = pending ? pending->size() : 0;
  const config::DreamingSettings& d = config.memory.dreaming;
  return fmt::format(
      fmt::runtime(pick(english,
                        "Dreaming sweep: {}\nFrequency: {}\nGates: min_recall={} · deep_score≥{}\nLast run: {}\n"
                        "Result: {}\nPending staging: {}\nDREAMS.md: {}\nNote: Deep promotion needs recall hits "
                        "first; sustained below_recall is expected, not a bug.",
                        "梦境扫掠: {}\n频率: {}\n门槛: min_recall={} · deep_score≥{}\n上次: {}\n结果: {}\n"
                        "待确认 staging: {}\nDREAMS.md: {}\n说明: Deep 晋升需先有 recall 命中；长期 below_recall "
                        "占满属正常而非坏掉。")),
      d.enabled ? pick(english, "enabled", "启用") : pick(english, "disabled", "关闭"), d.frequency,
      d.min_recall_count, d.deep_score_threshold, last_run, last_result, pending_count, dreams_md_path().string());
}

Result<DreamingSummary> promote_dream_staging(const config::AiConfig& config) {
  const config::DreamingSettings& settings = config.memory.dreaming;
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  const auto rows = ZELT_TRY(memory_pending_dream_staging(backend, kManualPromotionRows));
  DreamingSummary summary;
  for (const memory_store::DreamStagingEntry& row : rows) {
    const std::string target = ZELT_TRY(promote_dream_cluster(
        backend, settings.promote_importance, settings.promote_to_knowledge, config.memory.knowledge_max_entries,
        row.agent_id, row.summary, row.detail, row.score, "Deep·manual"));
    ZELT_TRY(memory_mark_dream_staging(backend, row.id, "promoted"));
    log::info("memory.dreaming", fmt::format("staging#{} → {}", row.id, target));
    ++summary.deep;
  }
  return summary;
}

}  // namespace zelt::memory
