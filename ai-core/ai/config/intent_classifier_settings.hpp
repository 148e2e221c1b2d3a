// How the intent classifier of incoming messages takes part, `task.intent_classifier`: its mode,
// the confidence a rule-based or a model classification needs, and how long a detour (a side
// conversation that interrupts work under way) may last.
#pragma once

#include <cstdint>

#include "base/record/record.hpp"

namespace zelt::config {

// `shadow` classifies and records without acting on the result.
enum class IntentClassifierMode { Off, Shadow, On };

constexpr auto record_words(record::of<IntentClassifierMode>) {
  return record::words<IntentClassifierMode>("IntentClassifierMode", "off", "shadow", "on");
}

// Every key defaults to its member initialiser, which is also the record default. The two
// confidences take any number, unchecked (above 1 or below 0 included), held as 32-bit floats:
// text writes the shortest 32-bit form (0.72), a JSON value the widened one (0.7200000286102295).
// Every key is always written.
struct IntentClassifierSettings {
  IntentClassifierMode mode = IntentClassifierMode::On;
  float min_rule_confidence = 0.72f;
  float min_llm_confidence = 0.75f;
  std::uint32_t detour_max_turns = 20;
  std::uint32_t detour_max_minutes = 30;

  bool operator==(const IntentClassifierSettings&) const = default;
};

constexpr auto record_fields(record::of<IntentClassifierSettings>) {
  using R = IntentClassifierSettings;
  using record::field;
  return record::describe<R>("IntentClassifierSettings", record::defaults, field("mode", &R::mode),
                             field("min_rule_confidence", &R::min_rule_confidence),
                             field("min_llm_confidence", &R::min_llm_confidence),
                             field("detour_max_turns", &R::detour_max_turns),
                             field("detour_max_minutes", &R::detour_max_minutes));
}
ZELT_RECORD_CODEC_DECLARE(IntentClassifierSettings);

}  // namespace zelt::config
