// One agent's share of a dreaming sweep. Light gathers candidates from the agent's recent memory
// and conversations (work log, weak notes, rolling summaries, transcripts), REM groups them into
// themes, and Deep turns each theme that is recalled often and scores high enough into a staging
// row that waits for a person or into durable memory (a "fact" note or a knowledge entry). All
// store access goes through the memory backend; conversations are read from their saved
// snapshots. Runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ai/config/dreaming_settings.hpp"
#include "ai/config/prompt_language.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "memory/dreaming/dreaming_summary.hpp"
#include "memory/store/memory_backend.hpp"

namespace zelt::memory {

// One Light candidate.
struct DreamCandidate {
  std::string text;   // the material: a summary, a conversation summary, a transcript excerpt
  std::string label;  // shown with it: the note's detail, the origin, or the whole transcript summary
  std::string kind;   // "worklog", "note:" + type, "rolling_summary", "transcript:" + title
  std::string agent_id;
  std::int64_t time = 0;  // Unix seconds of the last touch
  bool operator==(const DreamCandidate&) const = default;
};

// A theme and its candidates in Light order.
struct DreamCluster {
  std::string theme;
  std::vector<DreamCandidate> items;
  bool operator==(const DreamCluster&) const = default;
};

struct DreamAgentResult {
  std::vector<DreamCandidate> candidates;  // Light order
  std::vector<DreamCluster> clusters;      // REM order: largest first
  std::vector<std::string> report_lines;   // Deep order
  DreamingSummary counts;
};

// The dedupe key: `text` trimmed, cut to its first 200 characters, in Unicode lower case.
std::string dream_candidate_key(std::string_view text);

// Appends `candidate` and remembers its key, unless the key is 7 bytes or shorter or already seen
// (false, nothing changed).
bool push_dream_candidate(std::vector<DreamCandidate>& candidates, std::unordered_set<std::string>& seen,
                          DreamCandidate candidate);

// The REM theme of a candidate, in `language`: by its kind (notes by their type, transcripts,
// work log, rolling summaries), else by the first keyword its lower-cased text holds, else
// "General" / "综合".
std::string dream_theme(const DreamCandidate& candidate, config::PromptLanguage language);

// min(n / 5, 1) × 0.2 + min(recall / min_recall, 2) × 0.5 × 0.45 + 0.35 / (age / 86400 + 1); a
// `min_recall` of 0 gives the recall term its maximum 0.45. Never above 1.
double dream_deep_score(std::size_t items, std::uint32_t recall, std::uint32_t min_recall, std::int64_t age_secs);

// Writes one promotion: a knowledge entry (then the knowledge cap on a local store) when
// `to_knowledge`, else a "fact" note of general scope; counts one memory write and records the
// promotion. `importance` is clamped to 0..1. The target ("knowledge#{id}" / "note#{id}") or the
// first error of these steps.
Result<std::string> promote_dream_cluster(const MemoryBackend& backend, double importance, bool to_knowledge,
                                          std::size_t knowledge_max_entries, std::string_view agent_id,
                                          std::string_view title, std::string_view content, double score,
                                          std::string_view phase);

// The pass of `agent_id` under `settings` (the sweep's), opening the memory backend of the
// configuration as currently loaded. Any backend error fails the pass with its text; rows staged
// and promotions written before it stay.
Result<DreamAgentResult> dream_agent_pass(const config::DreamingSettings& settings, config::PromptLanguage language,
                                          std::size_t knowledge_max_entries, std::string_view agent_id,
                                          const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::memory
