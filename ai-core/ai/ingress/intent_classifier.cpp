#include "ai/ingress/intent_classifier.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/channel.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

using config::IntentClassifierMode;
using Label = std::pair<UserIntent, float>;

// In mode `on` the pipeline waits no longer than this for the model.
constexpr auto kModelWait = std::chrono::milliseconds(400);
constexpr std::size_t kAuditTextChars = 200;

std::string_view phase_word(WorkPhase phase) {
  switch (phase) {
    case WorkPhase::Active: return "active";
    case WorkPhase::Detour: return "detour";
    case WorkPhase::None: break;
  }
  return "none";
}

std::string_view mode_word(IntentClassifierMode mode) { return mode == IntentClassifierMode::On ? "on" : "shadow"; }

// A 32-bit confidence widened for the line; null when it is not a number.
nlohmann::ordered_json confidence_value(float confidence) {
  if (!std::isfinite(confidence)) return nullptr;
  return static_cast<double>(confidence);
}

// Only these rule labels give way to a confident model label; a new topic, an interrupt, a pause
// and the detours always stand.
bool model_may_replace(UserIntent rule) {
  return rule == UserIntent::ResumeWork || rule == UserIntent::Consultation || rule == UserIntent::WorkContinue ||
         rule == UserIntent::General;
}

// Everything a classifier worker owns: it outlives the caller's message step.
struct IntentJob {
  config::AiConfig config;
  std::string text;
  IntentContext context;
  provider::ProviderTransport transport;
};

std::unique_ptr<IntentJob> make_job(const config::AiConfig& config, std::string_view text,
                                    const IntentContext& context, const provider::ProviderTransport* transport) {
  return std::make_unique<IntentJob>(
      IntentJob{config, std::string(text), context, transport ? *transport : provider::default_provider_transport()});
}

}  // namespace

std::string intent_classifier_prompt(std::string_view text, const IntentContext& context) {
  const std::vector<std::string> lines{
      fmt::format("work_phase={}", phase_word(context.phase)),
      fmt::format("has_active_tasks={}", context.has_active_tasks ? "true" : "false"),
      fmt::format("task_summary={}", context.task_summary),
      fmt::format("pinned={}", context.pin ? context.pin->label : std::string()),
      fmt::format("user_message={}", text),
      "",
      "从以下选 primary_intent: explicit_new_topic|urgent_interrupt|resume_work|pause_work|casual_detour|"
      "consultation_detour|consultation|work_continue|general",
      R"(输出: {"primary_intent":"...","confidence":0.0-1.0})"};
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::optional<Label> parse_intent_answer(std::string_view reply) {
  std::string_view kept = base::trim_unicode_space(reply);
  // An answer wrapped in a fenced block or led by a word still parses.
  if (const auto open = kept.find('{'); open != std::string_view::npos) {
    kept.remove_prefix(open);
    while (!kept.empty() && kept.back() == '`') kept.remove_suffix(1);
  }
  const auto answer = record::from_text<LlmIntentJson>(kept);
  if (!answer) return std::nullopt;
  const auto intent = parse_user_intent(answer->primary_intent);
  if (!intent) return std::nullopt;
  // A NaN cannot come from JSON; the clamp keeps 0..1.
  return Label{*intent, std::clamp(answer->confidence, 0.0f, 1.0f)};
}

std::optional<Label> classify_intent_llm(const config::AiConfig& config, std::string_view text,
                                         const IntentContext& context, const provider::ProviderTransport* transport) {
  const std::vector<chat::ChatMessage> messages{chat::text_message("user", intent_classifier_prompt(text, context))};
  auto answer = provider::complete_with_failover(config, std::nullopt, kIntentClassifierSystemPrompt, messages,
                                                 nullptr, provider::ToolUse::Off,
                                                 transport ? *transport : provider::default_provider_transport());
  if (!answer) return std::nullopt;
  return parse_intent_answer(answer->result.content.value_or(std::string()));
}

void append_intent_audit(std::string_view text, const IntentVerdict& rule, UserIntent llm_intent, float llm_confidence,
                         IntentClassifierMode mode) {
  // The log keeps the users' words: secrets are masked before the text is cut.
  const std::string masked = secret_guard::redact_secrets_in_text(text);
  nlohmann::ordered_json line;
  line["llm_confidence"] = confidence_value(llm_confidence);
  line["llm_intent"] = user_intent_word(llm_intent);
  line["mode"] = mode_word(mode);
  line["rule_confidence"] = confidence_value(rule.confidence);
  line["rule_intent"] = user_intent_word(rule.primary_intent);
  line["text"] = base::prefix_chars(masked, kAuditTextChars);
  line["ts"] = base::unix_now_secs();
  // A folder, file or write failure (and a text that cannot be serialised) leaves no line.
  (void)record::append_json_line(base::data_dir() / "ai" / "intent_audit.jsonl", line);
}

IntentVerdict refine_intent_with_llm(const config::AiConfig& config, std::string_view text,
                                     const IntentContext& context, IntentVerdict rule,
                                     const provider::ProviderTransport* transport) {
  const config::IntentClassifierSettings& settings = config.task.intent_classifier;
  switch (settings.mode) {
    case IntentClassifierMode::Off: return rule;
    case IntentClassifierMode::Shadow: {
      // Every message is classified twice; the worker is neither awaited nor joined.
      std::thread([job = make_job(config, text, context, transport), rule] {
        // An exception leaving a thread would end the process; a failed worker only loses its line.
        try {
          if (const auto label = classify_intent_llm(job->config, job->text, job->context, &job->transport))
            append_intent_audit(job->text, rule, label->first, label->second, IntentClassifierMode::Shadow);
        } catch (...) {
        }
      }).detach();
      return rule;
    }
    case IntentClassifierMode::On: break;
  }
  // Not below the threshold (a confidence that is not a number included): the rules decide.
  if (!(rule.confidence < settings.min_rule_confidence)) return rule;
  auto reply = std::make_shared<base::Channel<std::optional<Label>>>();
  std::thread([job = make_job(config, text, context, transport), reply] {
    std::optional<Label> label;
    try {
      label = classify_intent_llm(job->config, job->text, job->context, &job->transport);
    } catch (...) {
    }
    reply->send(label);
  }).detach();
  auto answer = reply->receive_for(kModelWait);
  // A late answer finds the channel closed and is lost.
  reply->close();
  if (!answer || !*answer) return rule;
  const auto [intent, confidence] = **answer;
  append_intent_audit(text, rule, intent, confidence, IntentClassifierMode::On);
  if (confidence >= settings.min_llm_confidence && model_may_replace(rule.primary_intent)) {
    rule.primary_intent = intent;
    rule.confidence = confidence;
  }
  return rule;
}

}  // namespace zelt::ingress
