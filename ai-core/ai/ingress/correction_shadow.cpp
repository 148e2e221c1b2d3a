#include "ai/ingress/correction_shadow.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/ingress/correction_detection.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/hash.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::ingress {

namespace {

constexpr std::size_t kShadowTextChars = 500;

// The variable's value trimmed of white space equals `word`; unset never does.
bool variable_is(std::string_view name, std::string_view word) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr && base::trim_unicode_space(value) == word;
}

std::string target_name(const CorrectionAssessment& assessment) {
  switch (assessment.target) {
    case CorrectionTarget::Whole: return "whole";
    case CorrectionTarget::Slot: return fmt::format("slot:{}", assessment.slot.value_or(""));
    case CorrectionTarget::Unknown: break;
  }
  return "unknown";
}

// The score rounded to three decimals in 32-bit arithmetic, written as that 32-bit value widened.
double confidence(float score) { return static_cast<double>(std::round(score * 1000.0f) / 1000.0f); }

CorrectionAssessment shadow_assessment(std::string_view previous, std::string_view current) {
  return score_correction(previous, current, std::nullopt, true);
}

nlohmann::json short_record(std::string_view previous, std::string_view current, bool remote,
                            const CorrectionAssessment& assessment) {
  nlohmann::json reasons = nlohmann::json::array();
  for (const auto reason : assessment.reasons) reasons.push_back(reason);
  return {{"band", correction_band_name(assessment.band)},
          {"confidence", confidence(assessment.score)},
          {"cur_hash", text_fingerprint(current)},
          {"cur_len", base::count_chars(current)},
          {"prev_hash", text_fingerprint(previous)},
          {"prev_len", base::count_chars(previous)},
          {"reasons", std::move(reasons)},
          {"remote", remote},
          {"target", target_name(assessment)}};
}

// A message text as the full record shows it: masked first, so that a secret cut in half by the
// length limit is still recognised, then cut to its first 500 characters.
std::string shown_text(std::string_view text) {
  return std::string(base::prefix_chars(secret_guard::redact_secrets_in_text(text), kShadowTextChars));
}

nlohmann::json shown_value(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return secret_guard::redact_secrets_in_text(*value);
}

}  // namespace

std::string text_fingerprint(std::string_view text) { return fmt::format("{:016x}", base::text_hash_key(text)); }

nlohmann::json correction_shadow_record(std::string_view previous, std::string_view current, bool remote) {
  return short_record(previous, current, remote, shadow_assessment(previous, current));
}

std::optional<std::string> correction_shadow_message(std::optional<std::string_view> previous,
                                                     std::string_view current, bool remote) {
  if (variable_is(kCorrectionShadowVariable, "0")) return std::nullopt;
  if (!previous || base::is_unicode_blank(*previous)) return std::nullopt;
  const auto assessment = shadow_assessment(*previous, current);
  auto record = short_record(*previous, current, remote, assessment);
  if (variable_is(kCorrectionShadowFullVariable, "1")) {
    record["prev"] = shown_text(*previous);
    record["cur"] = shown_text(current);
    record["old_value"] = shown_value(assessment.old_value);
    record["new_value"] = shown_value(assessment.new_value);
  }
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void log_correction_shadow(std::optional<std::string_view> previous, std::string_view current, bool remote) {
  if (auto message = correction_shadow_message(previous, current, remote))
    log::write_log_line(log::Level::Info, kCorrectionShadowTarget, *message);
}

}  // namespace zelt::ingress
