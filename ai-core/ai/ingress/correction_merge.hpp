// The correction merge: a quick fix sent while the user's previous message still waits in the
// durable inbox ("不是3点，是4点" two seconds after "明天3点提醒我开会") rewrites that waiting
// entry instead of being queued as a second request. The merge never creates an entry: when it
// gives nothing, the caller enqueues the new message as usual.
//
// Two phases: the waiting candidate is found under the registry lock and the lock released; the
// scoring (and on the desktop path the model check, up to its short wait) runs outside it; then
// merge_correction_into_entry takes the lock again, checks that the candidate is unchanged, and
// rewrites it. Any thread; the settings are the published ones (inbox_settings.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/inbox/inbox_words.hpp"
#include "ai/ingress/correction_detection.hpp"

namespace zelt::ingress {

// What a merge did to the waiting entry.
struct CorrectionMerge {
  std::string text;  // the entry's text after the merge, as the inbox stored it
  // "{old} → {new}" when the new slot record has an old value that differs from the new one, its
  // new value alone otherwise; none when the rewrite changed no slot.
  std::optional<std::string> change_note;
  bool operator==(const CorrectionMerge&) const = default;
};

// A corrected path value and the project file it was resolved to.
struct PathResolution {
  std::string from;
  std::string to;
  bool operator==(const PathResolution&) const = default;
};

// What the first phase hands to the merge step.
struct MergeRequest {
  inbox::InboxKind kind = inbox::InboxKind::Followup;
  std::string source;
  std::string entry_id;
  std::string scored_text;  // the waiting entry's text as it was scored
  CorrectionAssessment assessment;
  std::optional<PathResolution> path;
  std::string message;  // the new message
  std::uint64_t gap_ms = 0;
  bool gray = false;  // the model check confirmed the correction
};

enum class MergeStatus { Merged, NotMerged, NotHandled };

struct MergeOutcome {
  MergeStatus status = MergeStatus::NotMerged;
  std::optional<CorrectionMerge> merged;  // set exactly when Merged
};

// The correction model check of the caller's session: true or false when it answered with
// confidence, none otherwise. Blocks for at most its short wait.
using GrayCorrectionCheck = std::function<std::optional<bool>(std::string_view previous, std::string_view current)>;

// The remote channels' path: merges only in the band "merge".
std::optional<CorrectionMerge> merge_followup_correction(std::string_view conversation_key, std::string_view source,
                                                         inbox::InboxKind kind, std::string_view text);

// The desktop path (source "desktop:queue"): the band "ask" merges when `gray_check` confirms it;
// a corrected path value is resolved against `project_root` first ("inbox.correction_path_resolved").
std::optional<CorrectionMerge> merge_desktop_correction(std::string_view conversation_key, std::string_view source,
                                                        inbox::InboxKind kind, std::string_view text,
                                                        const std::optional<std::filesystem::path>& project_root,
                                                        const GrayCorrectionCheck& gray_check);

// The merge step: revalidates the candidate under the registry lock (still the newest pending
// entry of its kind and source, its text unchanged), rewrites it (apply_correction), numbers the
// slot record from the entry's last revision, stores it (apply_inbox_correction) and logs INFO
// "source={} id={} gap_ms={} confidence={:.3f} applied={} gray_llm={}" under
// "inbox.correction_merged". NotHandled when the inbox is not installed or the registry is
// unusable; NotMerged when the candidate changed, the rewrite is too long or the store refused it.
MergeOutcome merge_correction_into_entry(std::string_view conversation_key, const MergeRequest& request);

}  // namespace zelt::ingress
