// The model's second opinion on the intent of a user message. In mode `shadow` a detached worker
// asks the model and records its label beside the rules' in the audit log, and the rule verdict
// stands; in mode `on` a weak rule verdict (below `min_rule_confidence`) waits at most 400 ms for
// the model, whose confident label replaces a `resume_work`, `consultation`, `work_continue` or
// `general` verdict. The audit log `ai/intent_audit.jsonl` keeps both labels per message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/ingress/user_intent.hpp"
#include "base/record/record.hpp"

namespace zelt::config {
struct AiConfig;
enum class IntentClassifierMode;
}  // namespace zelt::config
namespace zelt::provider {
struct ProviderTransport;
}  // namespace zelt::provider

namespace zelt::ingress {

// The model's answer: one JSON object. `secondary_intent` is read and ignored; a missing
// `confidence` is 0. Read only; never written.
struct LlmIntentJson {
  std::string primary_intent;
  std::optional<std::string> secondary_intent;
  float confidence = 0.0f;
  bool operator==(const LlmIntentJson&) const = default;
};
constexpr auto record_fields(record::of<LlmIntentJson>) {
  using R = LlmIntentJson;
  return record::describe<R>("LlmIntentJson", record::field("primary_intent", &R::primary_intent),
                             record::field("secondary_intent", &R::secondary_intent),
                             record::field("confidence", &R::confidence, record::default_value));
}

// The system prompt of the classifier request.
inline constexpr std::string_view kIntentClassifierSystemPrompt =
    "你是意图分类器。只输出一行 JSON，不要 markdown，不要解释。";

// The user message of the request: the context lines, the message, the intent list and the
// answer pattern.
std::string intent_classifier_prompt(std::string_view text, const IntentContext& context);

// The reply trimmed, from its first "{" with every trailing backquote stripped (the whole text when
// it holds no "{"), read as one LlmIntentJson followed by nothing but white space; the intent by
// parse_user_intent and the confidence clamped to 0..1. None when anything fails.
std::optional<std::pair<UserIntent, float>> parse_intent_answer(std::string_view reply);

// One blocking model call through the failover chain (no preferred profile, no tools, a side
// request) and the parse of its answer; none on any failure. `transport` null: the shared provider
// transport. Any thread.
std::optional<std::pair<UserIntent, float>> classify_intent_llm(const config::AiConfig& config, std::string_view text,
                                                                const IntentContext& context,
                                                                const provider::ProviderTransport* transport = nullptr);

// Appends one audit line to `ai/intent_audit.jsonl` (a 0600 file): the model's and the rules'
// labels and confidences, the mode, the first 200 characters of the message with secrets masked and
// the time in seconds. Every failure is silent. Any thread; lines of concurrent writers never mix.
void append_intent_audit(std::string_view text, const IntentVerdict& rule, UserIntent llm_intent, float llm_confidence,
                         config::IntentClassifierMode mode);

// The verdict the pipeline acts on, by the configuration's `task.intent_classifier` settings (see
// the header comment). Never fails and never blocks longer than 400 ms; a worker owns copies of
// the configuration, the text and the context and touches nothing of the caller's. `transport`
// null: the shared provider transport (copied for the worker).
IntentVerdict refine_intent_with_llm(const config::AiConfig& config, std::string_view text,
                                     const IntentContext& context, IntentVerdict rule,
                                     const provider::ProviderTransport* transport = nullptr);

}  // namespace zelt::ingress
