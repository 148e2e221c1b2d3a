// The reply a model gives when the intent classifier asks it to classify a message: one JSON
// object naming the intent word and its confidence. Only read, never written; the word and the
// clamping of the confidence are checked by the classifier. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::session {

struct LlmIntentJson {
  std::string primary_intent;
  float confidence = 0.0f;
  std::optional<std::string> secondary_intent;
  bool operator==(const LlmIntentJson&) const = default;
};
constexpr auto record_fields(record::of<LlmIntentJson>) {
  using R = LlmIntentJson;
  return record::describe<R>("LlmIntentJson", record::field("primary_intent", &R::primary_intent),
                             record::field("confidence", &R::confidence, record::default_value),
                             record::field("secondary_intent", &R::secondary_intent, record::default_value));
}

// One record from a whole text (object or array form); only white space may follow it.
::zelt::Result<LlmIntentJson> llm_intent_json_from_json(std::string_view text);

// The model's reply trimmed, from its first "{" to the end (the whole reply when it has none),
// trailing backquotes dropped, then read whole: text after the object gives none.
std::optional<LlmIntentJson> read_llm_intent_reply(std::string_view reply);

}  // namespace zelt::session
