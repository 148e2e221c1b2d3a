#include "ai/ingress/correction_merge.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/ingress/corrected_path.hpp"
#include "ai/ingress/correction_rewrite.hpp"
#include "ai/ingress/numbered_correction.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::ingress {

namespace {

// The waiting entry a correction is scored against, copied out of the registry.
struct Candidate {
  std::string id;
  std::string text;
  std::uint64_t created_at_unix_ms = 0;
};

// The first phase up to the score: the candidate and its assessment, or none (merging off, no
// candidate, the gap too long, the registry unusable).
struct Scored {
  Candidate candidate;
  std::uint64_t gap_ms = 0;
  CorrectionAssessment assessment;
};

std::optional<Scored> score_waiting_entry(std::string_view conversation_key, std::string_view source,
                                          inbox::InboxKind kind, std::string_view text) {
  const inbox::InboxSettings settings = inbox::inbox_settings_snapshot();
  if (!settings.correction_enabled || settings.merge_gap_ms == 0 || !inbox::durable_inbox_installed())
    return std::nullopt;
  std::optional<Candidate> candidate;
  const bool used = inbox::with_inbox_store(
      conversation_key,
      [&](inbox::InboxStore& store) {
        if (const inbox::InboxEntry* entry = inbox::newest_pending_entry(store.entries, kind, source))
          candidate = Candidate{entry->id, entry->text, entry->created_at_unix_ms};
      },
      inbox::StoreCompaction::Skip);
  if (!used || !candidate) return std::nullopt;
  const std::uint64_t now = inbox::inbox_registry_now_ms();
  const std::uint64_t gap = now > candidate->created_at_unix_ms ? now - candidate->created_at_unix_ms : 0;
  if (gap > settings.merge_gap_ms) return std::nullopt;
  CorrectionAssessment assessment = score_correction(candidate->text, text, gap, true);
  return Scored{std::move(*candidate), gap, std::move(assessment)};
}

MergeRequest request_for(inbox::InboxKind kind, std::string_view source, Scored scored, std::string_view text) {
  MergeRequest request;
  request.kind = kind;
  request.source = std::string(source);
  request.entry_id = std::move(scored.candidate.id);
  request.scored_text = std::move(scored.candidate.text);
  request.assessment = std::move(scored.assessment);
  request.message = std::string(text);
  request.gap_ms = scored.gap_ms;
  return request;
}

bool targets_path(const CorrectionAssessment& assessment) {
  return assessment.target == CorrectionTarget::Slot && assessment.slot == "path";
}

std::optional<CorrectionMerge> merged_or_none(MergeOutcome outcome) {
  if (outcome.status != MergeStatus::Merged) return std::nullopt;
  return std::move(outcome.merged);
}

std::optional<std::string> change_note_of(const inbox::CorrectionSlot& slot) {
  if (slot.old_value && *slot.old_value != slot.new_value) return fmt::format("{} → {}", *slot.old_value, slot.new_value);
  return slot.new_value;
}

}  // namespace

std::optional<CorrectionMerge> merge_followup_correction(std::string_view conversation_key, std::string_view source,
                                                         inbox::InboxKind kind, std::string_view text) {
  auto scored = score_waiting_entry(conversation_key, source, kind, text);
  if (!scored || scored->assessment.band != CorrectionBand::Merge) return std::nullopt;
  return merged_or_none(merge_correction_into_entry(conversation_key, request_for(kind, source, std::move(*scored), text)));
}

std::optional<CorrectionMerge> merge_desktop_correction(std::string_view conversation_key, std::string_view source,
                                                        inbox::InboxKind kind, std::string_view text,
                                                        const std::optional<std::filesystem::path>& project_root,
                                                        const GrayCorrectionCheck& gray_check) {
  auto scored = score_waiting_entry(conversation_key, source, kind, text);
  if (!scored) return std::nullopt;
  bool gray = false;
  switch (scored->assessment.band) {
    case CorrectionBand::Merge: break;
    case CorrectionBand::Ask:
      if (!gray_check || gray_check(scored->candidate.text, text) != true) return std::nullopt;
      gray = true;
      break;
    case CorrectionBand::New: return std::nullopt;
  }
  std::optional<PathResolution> path;
  if (targets_path(scored->assessment)) {
    if (auto value = path_correction_value(text)) {
      if (auto resolved = resolve_path_correction(project_root, std::move(*value)))
        path = PathResolution{std::move(resolved->token), std::move(resolved->found)};
    }
  }
  if (!inbox::durable_inbox_installed()) return std::nullopt;
  MergeRequest request = request_for(kind, source, std::move(*scored), text);
  request.path = std::move(path);
  request.gray = gray;
  return merged_or_none(merge_correction_into_entry(conversation_key, request));
}

MergeOutcome merge_correction_into_entry(std::string_view conversation_key, const MergeRequest& request) {
  if (!inbox::durable_inbox_installed()) return {MergeStatus::NotHandled, std::nullopt};
  MergeOutcome outcome;
  const bool used = inbox::with_inbox_store(conversation_key, [&](inbox::InboxStore& store) {
    // A newer message of the same source, or any change to the candidate since it was scored,
    // ends the merge: the caller then queues the correction as a message of its own.
    const inbox::InboxEntry* candidate = inbox::newest_pending_entry(store.entries, request.kind, request.source);
    if (!candidate || candidate->id != request.entry_id) return;
    if (candidate->status != inbox::InboxStatus::Pending || candidate->text != request.scored_text) return;

    CorrectionAssessment assessment = request.assessment;
    if (targets_path(assessment) && request.path && assessment.new_value == request.path->from) {
      ZELT_LOG_INFO("inbox.correction_path_resolved", "from={} to={}", request.path->from, request.path->to);
      assessment.new_value = request.path->to;
    }
    CorrectionRewrite rewrite = apply_correction(candidate->text, request.message, assessment);
    if (base::count_code_points(rewrite.text) > store.limits.max_text_chars) return;

    constexpr std::uint32_t kMaxRevision = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t last = candidate->correction_slot ? candidate->correction_slot->revision : 0;
    const std::uint32_t revision = last == kMaxRevision ? kMaxRevision : last + 1;
    std::optional<inbox::CorrectionSlot> slot;
    std::optional<std::string> note;
    if (rewrite.slot_change) {
      slot = numbered_correction(*rewrite.slot_change, revision);
      note = change_note_of(*slot);
    }
    const bool applied = slot && slot->applied;
    auto stored = inbox::apply_inbox_correction(store, request.entry_id, rewrite.text, std::move(slot));
    if (!stored) return;
    ZELT_LOG_INFO("inbox.correction_merged", "source={} id={} gap_ms={} confidence={:.3f} applied={} gray_llm={}",
                  request.source, request.entry_id, request.gap_ms, assessment.score, applied, request.gray);
    outcome = {MergeStatus::Merged, CorrectionMerge{std::move(stored->text), std::move(note)}};
  });
  if (!used) return {MergeStatus::NotHandled, std::nullopt};
  return outcome;
}

}  // namespace zelt::ingress
