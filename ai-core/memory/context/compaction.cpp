#include "memory/context/compaction.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/conversation_fts/archives.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory/summarize/summarize.hpp"

namespace zelt::context {

namespace {

constexpr std::string_view kCompactionLog = "ai.compact";
// A generative summary is only worth a model call from this many removed tokens on.
constexpr std::uint64_t kGenerativeMinTokens = 8001;

std::size_t saturating_double(std::size_t n) { return n > SIZE_MAX / 2 ? SIZE_MAX : 2 * n; }

// The automatic cut: the fewest oldest messages whose removal leaves at most half the water
// mark, never more than `max_cut`; none while the list is below the water mark.
std::optional<std::size_t> water_mark_cut(std::span<const chat::ChatMessage> messages,
                                          const config::MemorySettings& settings, std::uint32_t window,
                                          std::size_t max_cut) {
  std::uint64_t mark = std::max<std::uint64_t>(settings.compact_water_tokens, 1000);
  if (window != 0) {
    const std::uint64_t w = window;
    mark = std::min(std::max(w * 55 / 100, mark), w * 4 / 5);
  }
  const std::uint64_t estimate = estimate_tokens(messages);
  if (mark >= estimate) return std::nullopt;
  std::uint64_t removed = 0;
  std::size_t cut = 0;
  while (cut < max_cut) {
    removed += estimate_tokens(messages.subspan(cut, 1));
    ++cut;
    if ((estimate > removed ? estimate - removed : 0) <= mark / 2) break;
  }
  return cut;
}

// Moves the cut to the start of a user turn: the first real user message at or after it, and
// never past the last real user message or the last message.
std::size_t align_to_turn(std::span<const chat::ChatMessage> messages, std::size_t cut,
                          const IsSystemInjected& is_system_injected) {
  if (cut >= messages.size()) return cut;
  for (std::size_t i = cut; i < messages.size(); ++i) {
    if (is_real_user_message(messages[i], is_system_injected)) {
      cut = i;
      break;
    }
  }
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (is_real_user_message(messages[i], is_system_injected)) {
      cut = std::min(cut, i);
      break;
    }
  }
  return std::min(cut, messages.size() - 1);
}

}  // namespace

void record_summary_chunk(std::vector<conversation::SummaryChunk>& chunks, std::optional<std::string> archive_id,
                          std::uint64_t messages, std::uint64_t chars, std::string mode, std::uint64_t at) {
  const std::uint64_t index = chunks.empty() ? 1 : chunks.back().index + 1;
  if (chunks.size() >= kSummaryChunkLimit)
    chunks.erase(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(chunks.size() - (kSummaryChunkLimit - 1)));
  chunks.push_back(conversation::SummaryChunk{index, std::move(archive_id).value_or(std::string()),
                                               static_cast<std::int64_t>(at), messages, chars,
                                               std::move(mode)});
}

std::optional<std::string> archive_removed_transcript(const ArchiveIdentity& identity, std::string_view transcript) {
  auto id = conversation_fts::archive_before_compaction(identity.conversation_id, identity.agent_id,
                                                        identity.project_root, identity.title, transcript);
  if (!id && !base::is_unicode_blank(transcript))
    log::warn(kCompactionLog, fmt::format("压缩前对话归档失败（{} 字符未存档，摘要溯源无归档 id）", base::count_chars(transcript)));
  return id;
}

void compact_context(CompactionCore core, const config::MemorySettings& settings, const CompactionRequest& request,
                     const CompactionHooks& hooks) {
  if (!settings.enabled) return;
  if (!request.force && core.turn_count < settings.summarize_after_turns) return;
  auto& messages = core.messages;
  const std::size_t keep = request.explicit_keep ? request.keep : saturating_double(settings.keep_recent_turns);
  const std::size_t kept = std::max<std::size_t>(keep, 2);
  const std::size_t n = messages.size();
  if (kept >= n) return;

  std::size_t cut = n - kept;
  if (!request.force) {
    auto automatic = water_mark_cut(messages, settings, request.window, n - kept);
    if (!automatic) return;
    cut = *automatic;
  }
  cut = align_to_turn(messages, cut, hooks.is_system_injected);
  if (cut == 0) return;

  std::vector<chat::ChatMessage> removed(std::make_move_iterator(messages.begin()),
                                         std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(cut)));
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(cut));
  const std::string transcript = conversation_fts::render_transcript_text(removed);
  std::optional<std::string> archive_id;
  if (request.identity) archive_id = archive_removed_transcript(*request.identity, transcript);
  dedupe_repeated_tool_result(messages);

  const std::size_t budget = settings.max_summary_chars;
  std::optional<std::string> generative;
  if (request.config && settings.generative_compact == config::GenerativeCompactMode::Auto &&
      !base::is_unicode_blank(request.config->summarize_profile) && estimate_tokens(removed) >= kGenerativeMinTokens)
    generative = memory::summarize_messages(*request.config, removed, core.rolling_summary, budget, request.english);
  std::string mode = "extractive";
  if (generative) {
    core.rolling_summary = std::move(*generative);
    mode = "generative";
  } else {
    std::string extractive = memory::extractive_summary(removed, "", budget);
    if (core.rolling_summary.empty()) {
      core.rolling_summary = std::move(extractive);
    } else if (!extractive.empty()) {
      core.rolling_summary += request.english ? kCompactionSeparatorEn : kCompactionSeparatorZh;
      core.rolling_summary += extractive;
    }
  }
  record_summary_chunk(core.summary_chunks, std::move(archive_id), removed.size(), base::count_chars(transcript),
                       std::move(mode));
  if (base::count_chars(core.rolling_summary) > 3 * budget)
    core.rolling_summary = std::string(base::suffix_chars(core.rolling_summary, 2 * budget));
  if (hooks.sanitize) hooks.sanitize(messages);
}

}  // namespace zelt::context
