// The intent of a user message relative to the work in progress, and the short system hint that
// tells the model how to treat it (stop, resume, pause, chat briefly, answer without tools,
// continue, or answer first because the message is unrelated); the classification wrappers that
// hand the classifier the work context, with the session's one-entry cache; and the release of
// suspended work. Runs on the session's thread; the board is read under its lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_snapshot.hpp"

namespace zelt::session {

struct Session;

// In this order (codes 0 to 8).
enum class TurnIntent {
  ExplicitNewTopic,
  UrgentInterrupt,
  ResumeWork,
  PauseWork,
  CasualDetour,
  ConsultationDetour,
  Consultation,
  WorkContinue,
  General,
};

// "explicit_new_topic" … "general".
std::string_view turn_intent_word(TurnIntent intent);
// The debug form the runtime-context key uses: "None", or "Some(WorkContinue)" and the like.
std::string turn_intent_debug_text(const std::optional<TurnIntent>& intent);

struct IntentClassification {
  TurnIntent intent = TurnIntent::General;
  float confidence = 0.0f;
  bool operator==(const IntentClassification&) const = default;
};

// The work context handed to the classifier.
struct IntentContext {
  std::string board_notice;
  bool has_active_work = false;
  conversation::WorkSessionPhase phase = conversation::WorkSessionPhase::None;
  std::optional<conversation::WorkSessionPin> suspended;
};

// The classifiers of the ingress subsystem, installed by it. Until then: every message is
// `general` with a low confidence, the combination keeps the rule result, and every message
// counts as related to the work in progress (no "unrelated" note is made up).
struct IntentClassifiers {
  std::function<IntentClassification(std::string_view text, const IntentContext&)> rules;
  std::function<IntentClassification(Session&, std::string_view text, const IntentContext&, IntentClassification)>
      combined;
  std::function<bool(std::string_view text, const IntentContext&)> related_to_active_work;
};
// Replaces the process-wide classifiers (empty members: the stand-ins above). Any thread.
void install_intent_classifiers(IntentClassifiers classifiers);
// The confidence of the stand-in classification.
inline constexpr float kFallbackIntentConfidence = 0.3f;

// The classification cache of a session: the last key and its result.
struct IntentCache {
  std::optional<std::string> key;
  IntentClassification result;
};

// The board notice, its active flag read under the board's lock, the work phase and the
// suspended work; work is active when the board is and a task is in progress or the notice shows
// something.
IntentContext intent_context(const Session& session);

// The rule classification alone, uncached.
TurnIntent classify_turn_intent_with_board(Session& session, std::string_view text);

// Rules then the combined classifier, cached under "text|phase|active|suspended title".
IntentClassification classify_turn_intent_cached(Session& session, std::string_view text);

// The system hint for `intent` (see the table of the texts in the .cpp), or none.
std::optional<std::string> render_intent_note(TurnIntent intent, Session& session);

// Appends the hint for `intent` (render_intent_note) to the end of the session's history as a
// user message, the history copied first when another holder shares it; nothing for an intent
// without a hint.
void push_intent_hint(Session& session, TurnIntent intent);

// Ends suspended work: phase None, no suspended work, the detour counters reset, and the UI note
// "⏱ 挂起的工作已自动解除（{reason}）".
void release_suspended_work(Session& session, std::string_view reason);

}  // namespace zelt::session
