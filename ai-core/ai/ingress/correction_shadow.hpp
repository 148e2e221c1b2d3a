// The correction shadow log: for each turn that follows an earlier user message, how correction
// detection judges the new message against the previous one, written to the agent log without
// changing the turn. By default only fingerprints, lengths and the assessment; with
// ZELT_AI_CORRECTION_SHADOW_FULL=1 also the texts (masked, cut to 500 characters) and the values.
// ZELT_AI_CORRECTION_SHADOW=0 turns it off. Both switches are read on every call. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::ingress {

inline constexpr std::string_view kCorrectionShadowTarget = "ai.correction.shadow";
inline constexpr std::string_view kCorrectionShadowVariable = "ZELT_AI_CORRECTION_SHADOW";
inline constexpr std::string_view kCorrectionShadowFullVariable = "ZELT_AI_CORRECTION_SHADOW_FULL";

// Writes one INFO line under "ai.correction.shadow" with the shadow record of `current` against
// `previous`; nothing when the log is switched off or there is no previous text (or it is blank).
// `remote` says the turn came from a remote channel. Never fails.
void log_correction_shadow(std::optional<std::string_view> previous, std::string_view current, bool remote);

// The compact JSON text that log_correction_shadow writes (keys in byte order), or none when it
// writes nothing.
std::optional<std::string> correction_shadow_message(std::optional<std::string_view> previous,
                                                     std::string_view current, bool remote);

// The short record: band, confidence, hashes and lengths of both texts, reasons, remote, target,
// from score_correction with no elapsed time and the previous message pending.
nlohmann::json correction_shadow_record(std::string_view previous, std::string_view current, bool remote);

// SipHash-1-3 under the zero key of the text's bytes and one 0xFF byte, as 16 lower-case hex digits.
std::string text_fingerprint(std::string_view text);

}  // namespace zelt::ingress
