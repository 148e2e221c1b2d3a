#include "memory/dreaming/dream_pass.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/ingress/message_wording.hpp"
#include "ai/tasks/unattended_instruction.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/summarize/summarize.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {
namespace {

constexpr std::size_t kKeyChars = 200;
constexpr std::size_t kShortestKeyBytes = 7;
constexpr std::int64_t kWorklogRows = 40;
constexpr double kWeakNoteImportance = 0.5;
constexpr std::int64_t kWeakNotes = 80;
constexpr std::size_t kRollingConversations = 5;
constexpr std::size_t kShortestRollingSummaryBytes = 39;
constexpr std::size_t kRollingSummaryChars = 400;
constexpr std::size_t kTranscriptSummaryChars = 1200;
constexpr std::size_t kShortestTranscriptChars = 59;
constexpr std::size_t kTranscriptTextChars = 200;
constexpr std::size_t kTitleChars = 240;
constexpr std::size_t kContentChars = 2000;
constexpr std::size_t kReportTitleChars = 80;
constexpr std::int64_t kDaySecs = 86'400;

bool english(config::PromptLanguage language) { return language == config::PromptLanguage::En; }

std::string_view pick(config::PromptLanguage language, std::string_view en, std::string_view zh) {
  return english(language) ? en : zh;
}

struct ThemeKeyword {
  std::string_view keyword, en, zh;
};
constexpr std::array<ThemeKeyword, 9> kThemeKeywords = {{
    {"bug", "Bug fixes", "缺陷修复"},
    {"fix", "Bug fixes", "缺陷修复"},
    {"test", "Testing", "测试"},
    {"api", "API", "API"},
    {"config", "Configuration", "配置"},
    {"memory", "Memory", "记忆"},
    {"agent", "Agent", "Agent"},
    {"deploy", "Deployment", "部署"},
    {"error", "Error handling", "错误处理"},
}};

// A user message's text as the transcript check reads it: a text content as it is, any other
// content as compact JSON, nothing without content.
std::string content_as_text(const chat::ChatMessage& message) {
  if (!message.content) return {};
  if (const std::string* text = message.content_text()) return *text;
  return message.content->dump();
}

// Conversations begun by a scheduled task or a delegation are machine talk, not the user's.
bool is_unattended_conversation(const conversation::ConversationSnapshot& snapshot) {
  for (const chat::ChatMessage& message : snapshot.api_messages) {
    if (message.role != "user") continue;
    const std::string text = content_as_text(message);
    if (text.find("【定时任务") != std::string::npos || text.find("子 Agent 委派") != std::string::npos ||
        text.find(tasks::kUnattendedInstructionEn) != std::string::npos)
      return true;
  }
  return false;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                        : std::numeric_limits<std::int64_t>::min();
  return out;
}

// ---- Light ----

Result<void> gather_worklog(const MemoryBackend& b, std::string_view agent, std::vector<DreamCandidate>& out,
                            std::unordered_set<std::string>& seen) {
  std::vector<memory_store::WorklogEntry> rows = ZELT_TRY(memory_recent_worklog(b, agent, kWorklogRows));
  // The handle gives the rows oldest first; Light reads the newest first.
  std::reverse(rows.begin(), rows.end());
  for (memory_store::WorklogEntry& row : rows) {
    push_dream_candidate(out, seen,
                         {std::move(row.summary),
                          fmt::format("worklog turn {}-{} project={}", row.turn_start, row.turn_end, row.project_id),
                          "worklog", std::string(agent), row.created_at});
  }
  return {};
}

Result<void> gather_notes(const MemoryBackend& b, std::string_view agent, std::int64_t cutoff,
                          std::vector<DreamCandidate>& out, std::unordered_set<std::string>& seen) {
  std::vector<memory_store::NoteEntry> notes =
      ZELT_TRY(memory_recent_notes_filtered(b, agent, cutoff, kWeakNoteImportance, kWeakNotes));
  for (memory_store::NoteEntry& note : notes) {
    if (base::ascii_iequals(note.scope, "project")) continue;
    push_dream_candidate(out, seen,
                         {std::move(note.summary), std::move(note.detail), "note:" + note.note_type,
                          std::string(agent), std::max(cutoff, note.last_accessed)});
  }
  return {};
}

void gather_conversations(const config::DreamingSettings& settings, std::string_view agent, std::int64_t cutoff,
                          std::vector<DreamCandidate>& out, std::unordered_set<std::string>& seen,
                          DreamingSummary& counts) {
  const std::vector<conversation::ConversationMeta> index = conversation::load_conversation_index();
  const std::vector<const conversation::ConversationMeta*> mine = conversation::entries_for_agent(index, agent);

  // Rolling summaries of the five newest (those too old or unreadable still take their place).
  for (std::size_t i = 0; i < mine.size() && i < kRollingConversations; ++i) {
    const conversation::ConversationMeta& meta = *mine[i];
    if (meta.updated_at < cutoff) continue;
    const auto snapshot = conversation::load_conversation_snapshot(meta.id);
    if (!snapshot) continue;
    const std::string_view summary = base::trim_unicode_space(snapshot->rolling_summary);
    if (summary.size() <= kShortestRollingSummaryBytes) continue;
    push_dream_candidate(out, seen,
                         {std::string(base::prefix_chars(summary, kRollingSummaryChars)),
                          fmt::format("rolling_summary · conv {}", meta.title), "rolling_summary",
                          std::string(agent), meta.updated_at});
  }

  if (!settings.ingest_transcripts) return;
  for (const conversation::ConversationMeta* meta : mine) {
    if (meta->updated_at < cutoff) continue;
    const auto snapshot = conversation::load_conversation_snapshot(meta->id);
    if (!snapshot || is_unattended_conversation(*snapshot)) continue;
    std::string summary = extractive_summary(snapshot->api_messages, "", kTranscriptSummaryChars);
    if (base::count_chars(summary) <= kShortestTranscriptChars) continue;
    std::string text(base::prefix_chars(summary, kTranscriptTextChars));
    if (push_dream_candidate(out, seen,
                             {std::move(text), std::move(summary), "transcript:" + meta->title, std::string(agent),
                              meta->updated_at}))
      ++counts.transcripts;
  }
}

// ---- REM ----

std::vector<DreamCluster> group_into_themes(const std::vector<DreamCandidate>& candidates,
                                            config::PromptLanguage language) {
  std::vector<DreamCluster> clusters;
  for (const DreamCandidate& candidate : candidates) {
    std::string theme = dream_theme(candidate, language);
    auto it = std::find_if(clusters.begin(), clusters.end(), [&](const DreamCluster& c) { return c.theme == theme; });
    if (it == clusters.end()) {
      clusters.push_back({std::move(theme), {}});
      it = std::prev(clusters.end());
    }
    it->items.push_back(candidate);
  }
  // Largest first; equal sizes keep the order of their first candidate.
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const DreamCluster& a, const DreamCluster& b) { return a.items.size() > b.items.size(); });
  return clusters;
}

// ---- Deep ----

std::string cluster_title(const DreamCluster& cluster) {
  const DreamCandidate* longest = &cluster.items.front();
  for (const DreamCandidate& item : cluster.items)
    if (item.text.size() >= longest->text.size()) longest = &item;
  return std::string(base::prefix_chars(longest->text, kTitleChars));
}

std::string cluster_content(const DreamCluster& cluster) {
  std::vector<std::string> parts;
  parts.reserve(cluster.items.size());
  for (const DreamCandidate& item : cluster.items)
    parts.push_back(item.label.empty() ? item.text : item.text + "\n" + item.label);
  std::sort(parts.begin(), parts.end());
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  return std::string(base::prefix_chars(fmt::format("{}", fmt::join(parts, "\n---\n")), kContentChars));
}

Result<void> deepen(const MemoryBackend& b, const config::DreamingSettings& settings,
                    std::size_t knowledge_max_entries, std::string_view agent, std::int64_t now,
                    const DreamCluster& cluster, DreamAgentResult& result) {
  DreamingSummary& counts = result.counts;
  ++counts.clusters;
  const std::string title = cluster_title(cluster);
  const std::string content = cluster_content(cluster);
  const std::uint32_t recall = ZELT_TRY(memory_recall_count(b, title));
  if (recall < settings.min_recall_count) {
    ++counts.below_recall;
    return {};
  }
  std::int64_t age = std::numeric_limits<std::int64_t>::max();
  for (const DreamCandidate& item : cluster.items) age = std::min(age, saturating_sub(now, item.time));
  const double score = dream_deep_score(cluster.items.size(), recall, settings.min_recall_count, age);
  if (score < settings.deep_score_threshold) {
    ++counts.below_score;
    return {};
  }
  if (settings.promote_to_knowledge && ingress::is_task_report_text(title + "\n" + content)) {
    ++counts.skipped_task;
    return {};
  }
  const std::string shown = base::truncate_chars(title, kReportTitleChars);
  if (settings.require_confirm_deep) {
    ZELT_TRY(memory_stage_dream(b, agent, title, content, score));
    ++counts.staged;
    result.report_lines.push_back(
        fmt::format("- [staging] {} · score={:.2f} recall={} · {}", cluster.theme, score, recall, shown));
    return {};
  }
  const std::string target =
      ZELT_TRY(promote_dream_cluster(b, settings.promote_importance, settings.promote_to_knowledge,
                                     knowledge_max_entries, agent, title, content, score, "Deep"));
  ++counts.deep;
  result.report_lines.push_back(
      fmt::format("- [promoted → {}] {} · score={:.2f} · {}", target, cluster.theme, score, shown));
  return {};
}

}  // namespace

std::string dream_candidate_key(std::string_view text) {
  return base::to_unicode_lower(base::prefix_chars(base::trim_unicode_space(text), kKeyChars));
}

bool push_dream_candidate(std::vector<DreamCandidate>& candidates, std::unordered_set<std::string>& seen,
                          DreamCandidate candidate) {
  std::string key = dream_candidate_key(candidate.text);
  if (key.size() <= kShortestKeyBytes || !seen.insert(std::move(key)).second) return false;
  candidates.push_back(std::move(candidate));
  return true;
}

std::string dream_theme(const DreamCandidate& candidate, config::PromptLanguage language) {
  const std::string_view kind = candidate.kind;
  if (kind.starts_with("note:")) return replace_all(kind, "note:", pick(language, "note·", "笔记·"));
  if (kind.starts_with("transcript:")) return std::string(pick(language, "Conversation summary", "会话摘要"));
  if (kind == "worklog") return std::string(pick(language, "Work log", "工作日记"));
  if (kind == "rolling_summary") return std::string(pick(language, "Rolling summary", "滚动摘要"));
  const std::string lower = base::to_unicode_lower(candidate.text);
  for (const ThemeKeyword& row : kThemeKeywords)
    if (lower.find(row.keyword) != std::string::npos) return std::string(pick(language, row.en, row.zh));
  return std::string(pick(language, "General", "综合"));
}

double dream_deep_score(std::size_t items, std::uint32_t recall, std::uint32_t min_recall, std::int64_t age_secs) {
  const double size_term = std::min(static_cast<double>(items) / 5.0, 1.0) * 0.2;
  const double recall_ratio =
      min_recall == 0 ? 2.0 : std::min(static_cast<double>(recall) / static_cast<double>(min_recall), 2.0);
  const double recall_term = recall_ratio * 0.5 * 0.45;
  const double fresh_term = 0.35 / (static_cast<double>(age_secs) / static_cast<double>(kDaySecs) + 1.0);
  return size_term + recall_term + fresh_term;
}

Result<std::string> promote_dream_cluster(const MemoryBackend& b, double importance, bool to_knowledge,
                                          std::size_t knowledge_max_entries, std::string_view agent_id,
                                          std::string_view title, std::string_view content, double score,
                                          std::string_view phase) {
  const double clamped = std::clamp(importance, 0.0, 1.0);
  if (to_knowledge) {
    const std::int64_t id =
        ZELT_TRY(memory_add_knowledge_general(b, title, content, agent_id, clamped, std::nullopt));
    // The cap applies to a local store only; the handle does nothing for a remote one.
    (void)memory_archive_knowledge_over_capacity(b, knowledge_max_entries);
    bump_memory_write_count();
    ZELT_TRY(memory_record_dream_promotion(b, agent_id, title, content, "knowledge", id, score, phase));
    return fmt::format("knowledge#{}", id);
  }
  const std::int64_t id = ZELT_TRY(memory_add_note_general(b, "fact", title, content, agent_id, clamped));
  bump_memory_write_count();
  ZELT_TRY(memory_record_dream_promotion(b, agent_id, title, content, "note", id, score, phase));
  return fmt::format("note#{}", id);
}

Result<DreamAgentResult> dream_agent_pass(const config::DreamingSettings& settings, config::PromptLanguage language,
                                          std::size_t knowledge_max_entries, std::string_view agent_id,
                                          const base::WallClock& clock) {
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  const std::int64_t now = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  const std::int64_t cutoff = now - kDaySecs * static_cast<std::int64_t>(settings.lookback_days);

  DreamAgentResult result;
  std::unordered_set<std::string> seen;
  ZELT_TRY(gather_worklog(backend, agent_id, result.candidates, seen));
  ZELT_TRY(gather_notes(backend, agent_id, cutoff, result.candidates, seen));
  gather_conversations(settings, agent_id, cutoff, result.candidates, seen, result.counts);
  result.counts.light = result.candidates.size();

  result.clusters = group_into_themes(result.candidates, language);
  result.counts.rem = result.clusters.size();

  const std::int64_t deep_now = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  for (const DreamCluster& cluster : result.clusters)
    ZELT_TRY(deepen(backend, settings, knowledge_max_entries, agent_id, deep_now, cluster, result));
  return result;
}

}  // namespace zelt::memory
