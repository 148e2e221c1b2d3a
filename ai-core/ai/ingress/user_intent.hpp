// What a user message means for the work in hand: one of nine intents (a new topic, an urgent
// stop, back to the set-aside work, a pause, a casual or a consulting detour, a plain question,
// carrying the work on, anything else), read from the wording alone by bilingual phrase rules,
// with the confidence that goes with each rule result. The session acts on the intent (its work
// phase and pin, the interrupt, the hint to the model); the model's second opinion
// (intent_classifier.hpp) refines a weak result. Pure functions of the message and a small
// context; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/work_session_pin.hpp"

namespace zelt::ingress {

// The conversation's work phase (no work in hand, the agent is working, the work is set aside)
// and its set-aside work, as the conversation snapshot keeps them.
using WorkPhase = conversation::WorkSessionPhase;
using WorkSessionPin = conversation::WorkSessionPin;

// In this order: the code is the variant's number (0 to 8).
enum class UserIntent : std::uint8_t {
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

// The wire name: "explicit_new_topic" … "general".
std::string_view user_intent_word(UserIntent intent);

// The intent whose wire name equals `text` trimmed and lower-cased; none for any other text.
std::optional<UserIntent> parse_user_intent(std::string_view text);

// What the caller tells the classifier about the work in hand. The session fills it from its task
// board and work state; a classifier worker owns its own copy.
struct IntentContext {
  std::string task_summary;  // the task-board notice; empty when the board is empty
  std::optional<WorkSessionPin> pin;
  WorkPhase phase = WorkPhase::None;
  // The board is in use and has a task or subtask in progress, or its notice is not empty.
  bool has_active_tasks = false;
  bool operator==(const IntentContext&) const = default;
};

// A classification: the intent, a second one the rules always leave empty, and a confidence in
// 0..1.
struct IntentVerdict {
  UserIntent primary_intent = UserIntent::General;
  std::optional<UserIntent> secondary_intent;
  float confidence = 0.0f;
  bool operator==(const IntentVerdict&) const = default;
};

// The message asks for a new topic or conversation ("新话题", "new topic", …).
bool is_new_topic_request(std::string_view text);
// The message asks to go back to the set-aside work ("继续刚才", "resume", …, or a short message
// with "继续" or "接着").
bool is_resume_request(std::string_view text);
// The message names a work action ("实现", "fix", "运行", …) that no question or failure word
// blocks.
bool is_work_request(std::string_view text);
// The message says "那个" with "继续" or "接着".
bool mentions_that_and_continue(std::string_view text);
// Whether the message stays on the work in hand: a work or resume request, a message sharing a
// significant word with the task summary and the pin, or a file question while the work is about
// browsing; a short message about pairing, channels or approvals does not.
bool relates_to_current_work(std::string_view text, const IntentContext& context);

// The intent by the phrase rules; the first rule that fires decides.
UserIntent classify_intent_rules(std::string_view text, const IntentContext& context);

// The rule intent with its confidence, the entry point of callers: an empty message is `General`
// with 1.0; a connector ("顺便", "btw", …, case-sensitive) followed by an interrupt, resume, pause
// or work request gives that intent with 0.88; otherwise the whole message decides.
IntentVerdict classify_intent_with_confidence(std::string_view text, const IntentContext& context);

// Whether a message is worth the one-line hint that tells the user how it was understood: not for
// fewer than 4 characters once trimmed, nor for a greeting ("hello", "hi", "hey", "你好", "在吗",
// "哈喽" opening the lower-cased text), and for a casual detour only beyond 11 characters of the
// untrimmed text. Characters are Unicode scalar values.
bool intent_hint_worthy(std::string_view text, UserIntent intent);

}  // namespace zelt::ingress
