// Correction detection: from the text of the previous user message and of the current one alone,
// how likely the current message corrects the previous one ("不是3点，是4点" after
// "明天3点提醒我开会"), what it corrects (the whole message or one slot such as a time) and which
// old and new values it names. Pure text functions without state, settings or clock; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

// What a correction applies to.
enum class CorrectionTarget : std::uint8_t { Unknown, Whole, Slot };

// What the caller should do with the current message: fold it into the previous one, ask first,
// or take it as a message of its own.
enum class CorrectionBand : std::uint8_t { Merge, Ask, New };

// "merge", "ask" or "new".
std::string_view correction_band_name(CorrectionBand band);

struct CorrectionAssessment {
  CorrectionTarget target = CorrectionTarget::Unknown;
  // The slot named by the previous and the current text joined by a blank ("time", "recipient",
  // "amount", "path", "title"); filled whenever a keyword is found, whatever the target.
  std::optional<std::string_view> slot;
  std::vector<std::string_view> reasons;  // reason labels in the order they were added
  std::optional<std::string> old_value;   // never empty when present
  std::optional<std::string> new_value;   // never empty when present
  float score = 0;                        // in [0, 1]
  CorrectionBand band = CorrectionBand::New;
  bool operator==(const CorrectionAssessment&) const = default;
};

// The old and new values a message names by its wording ("不是3点，是4点", "a.txt改成b.txt").
struct Replacement {
  std::optional<std::string> old_value;  // never empty when present
  std::string new_value;                 // never empty
  bool operator==(const Replacement&) const = default;
};

// Correction markers in the order they are looked for.
extern const std::span<const std::string_view> kCorrectionMarkers;
// Words that show the current message adds a new request ("另外", "btw").
extern const std::span<const std::string_view> kAdditiveMarkers;

// Scores the current text as a correction of the previous one. `elapsed_ms` is the time since the
// previous message arrived (none: the window reasons are skipped); `previous_pending` says the
// previous message still waits to be processed. Never fails.
CorrectionAssessment score_correction(std::string_view previous, std::string_view current,
                                      std::optional<std::uint64_t> elapsed_ms, bool previous_pending);

// The replacement a text names by its wording (arrows, rewrite words, "不是…是…", "我是说…",
// a leading "是"), or none.
std::optional<Replacement> parse_replacement(std::string_view text);

// The first marker of `markers` (list order, not text position) that the lower-cased text
// contains, each marker lower-cased for the test; answered as listed.
std::optional<std::string_view> find_first_marker(std::string_view text, std::span<const std::string_view> markers);

// The slot of the first keyword of the slot keyword table that the lower-cased text contains.
std::optional<std::string_view> slot_for_text(std::string_view text);

// Whether a text, without surrounding quotes and brackets, looks like a file path: it holds a
// slash or backslash, or ends in an extension of 1 to 8 ASCII letters and digits with a letter.
bool looks_like_path(std::string_view text);

// The new value of the text's replacement when it looks like a path.
std::optional<std::string> path_correction_value(std::string_view text);

}  // namespace zelt::ingress
