#include "ai/session/turn_intent.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/ingress/compound_request.hpp"
#include "ai/ingress/intent_classifier.hpp"
#include "ai/session/auto_continue.hpp"
#include "ai/session/session.hpp"
#include "ai/session/task_notices.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

using ingress::UserIntent;

constexpr std::array<std::string_view, 9> kIntentDebugNames{
    "ExplicitNewTopic", "UrgentInterrupt", "ResumeWork", "PauseWork", "CasualDetour",
    "ConsultationDetour", "Consultation", "WorkContinue", "General"};

std::string_view phase_name(conversation::WorkSessionPhase phase) {
  switch (phase) {
    case conversation::WorkSessionPhase::Active: return "Active";
    case conversation::WorkSessionPhase::Detour: return "Detour";
    case conversation::WorkSessionPhase::None: break;
  }
  return "None";
}

constexpr std::string_view kUrgentNote =
    "（系统提示：用户**紧急打断**当前执行。立即停止一切工具调用与任务推进，用一句话确认已停下，等待用户下一步指示。）";
constexpr std::string_view kResumeNote =
    "（系统提示：用户希望**回到先前未完成的工作**。请根据下方挂起任务摘要与任务面板继续推进，不要重复已完成步骤，"
    "不要开启无关新任务。）";
constexpr std::string_view kPauseNote =
    "（系统提示：用户希望**暂停当前工作**。确认已挂起任务即可，不要继续调用工具推进任务，直到用户明确表示继续。）";
constexpr std::string_view kCasualNote =
    "（系统提示：用户暂时离题闲聊。请简短友好回应，**不要**调用工具、不要更新任务面板；先前工作已挂起，用户说「继续/"
    "回到刚才」时再续做。）";
constexpr std::string_view kConsultationDetourNote =
    "（系统提示：用户在工作进行中插问知识性问题。请直接用文字简要回答，**不要**调用 read_file 等工具，**不要**修改任务"
    "面板；回答后等待用户决定是否继续工作。）";
constexpr std::string_view kConsultationNote =
    "（系统提示：这是知识咨询/解释类问题，请直接用文字回答，不要调用 read_file、search_files、check_email、"
    "update_workflow 等工具，除非用户明确要求你操作项目或系统。）";
constexpr std::string_view kContinueNote =
    "（系统提示：用户希望**继续推进当前工作**。请基于任务面板与上下文直接执行下一步，避免重复已完成内容。）";
constexpr std::string_view kUnrelatedNote =
    "（系统提示：用户本条消息与当前任务面板中的进行中的工作**无直接关系**。请**先直接回答用户当前问题**；不要擅自继续"
    "调用 read_file、list_dir、search_files 等工具推进旧任务。若用户想续做先前工作，会明确说「继续」「接着做」等。）";

struct Candidate {
  const conversation::ConversationMeta* meta;
  std::size_t score;
};

// Topics other than the current one whose title shares characters with the input, best first.
std::string candidate_topics(const Session& session, std::string_view input) {
  const auto lower_input = base::to_unicode_lower(input);
  std::set<char32_t> input_chars;
  base::for_each_code_point(lower_input, [&](char32_t c) { input_chars.insert(c); });
  std::vector<Candidate> candidates;
  for (const auto& meta : session.conversations) {
    if (meta.id == session.conversation_id || base::is_unicode_blank(meta.title)) continue;
    const auto lower_title = base::to_unicode_lower(meta.title);
    std::size_t score = 0;
    base::for_each_code_point(lower_title, [&](char32_t c) { score += input_chars.contains(c) ? 1 : 0; });
    if (lower_title.find(lower_input) != std::string::npos) score += 100;
    if (score > 0) candidates.push_back({&meta, score});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.meta->updated_at > b.meta->updated_at;
  });
  if (candidates.size() > 5) candidates.resize(5);
  if (candidates.empty()) return {};
  std::string text =
      "\n\n## 候选历史话题\n若用户想继续的是其中某个话题，可调用 switch_topic(conversation_id) 切回；更早的话题用 "
      "search_conversations 检索：\n";
  for (const auto& c : candidates) {
    const auto day = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(c.meta->updated_at)));
    text += fmt::format("- 「{}」（id: {}，更新于 {}）\n", c.meta->title, c.meta->id,
                        fmt::format("{:%Y-%m-%d}", std::chrono::sys_seconds(day)));
  }
  return text;
}

}  // namespace

std::string turn_intent_debug_text(const std::optional<UserIntent>& intent) {
  if (!intent) return "None";
  return fmt::format("Some({})", kIntentDebugNames[static_cast<std::size_t>(*intent)]);
}

ingress::IntentContext intent_context(const Session& session) {
  ingress::IntentContext context;
  context.task_summary = render_task_board_notice(session);
  const bool active = tasks::board_is_active(session.task_board);
  context.has_active_tasks = active && (board_has_task_in_progress(session) || !context.task_summary.empty());
  context.phase = session.work_phase;
  context.pin = session.work_pin;
  return context;
}

UserIntent classify_turn_intent_with_board(Session& session, std::string_view text) {
  return ingress::classify_intent_with_confidence(text, intent_context(session)).primary_intent;
}

ingress::IntentVerdict classify_turn_intent_cached(Session& session, std::string_view text) {
  const auto context = intent_context(session);
  auto key = fmt::format("{}|{}|{}|{}", text, phase_name(context.phase), context.has_active_tasks ? "true" : "false",
                         context.pin ? context.pin->label : std::string());
  auto& cache = session.context_state.intent_cache;
  if (cache.key == key) return cache.result;
  const auto rule = ingress::classify_intent_with_confidence(text, context);
  auto result = ingress::refine_intent_with_llm(session.config, text, context, rule);
  cache.key = std::move(key);
  cache.result = result;
  return result;
}

void push_intent_hint(Session& session, UserIntent intent, std::optional<std::string_view> input) {
  // mutable_history copies a list another holder still shares, so they never see the hint.
  if (auto note = render_intent_note(intent, session, input))
    session.mutable_history().push_back(chat::text_message("user", std::move(*note)));
}

void label_user_message(Session& session, std::string_view text) {
  const auto parts = ingress::split_compound_request(text);
  if (parts.size() != 2) {
    const UserIntent intent = classify_turn_intent_cached(session, text).primary_intent;
    session.context_state.turn_intent = intent;
    // The hint is about the labelled words, which may be only a part of the current user text.
    push_intent_hint(session, intent, text);
    return;
  }
  std::vector<std::string> notes;
  for (const std::string& part : parts) {
    const UserIntent intent = classify_turn_intent_cached(session, part).primary_intent;
    session.context_state.turn_intent = intent;
    if (auto note = render_intent_note(intent, session, part)) notes.push_back(std::move(*note));
  }
  if (!notes.empty())
    session.mutable_history().push_back(chat::text_message("user", fmt::format("{}", fmt::join(notes, "\n"))));
}

std::optional<std::string> render_intent_note(UserIntent intent, Session& session, std::optional<std::string_view> input) {
  const std::string current = session.current_user_text.value_or(std::string());
  const std::string_view message = input ? *input : std::string_view(current);
  switch (intent) {
    case UserIntent::ExplicitNewTopic: return std::nullopt;
    case UserIntent::UrgentInterrupt: return std::string(kUrgentNote);
    case UserIntent::PauseWork: return std::string(kPauseNote);
    case UserIntent::CasualDetour: return std::string(kCasualNote);
    case UserIntent::ConsultationDetour: return std::string(kConsultationDetourNote);
    case UserIntent::Consultation: return std::string(kConsultationNote);
    case UserIntent::WorkContinue: {
      std::string note(kContinueNote);
      if (auto board = render_task_board_notice(session); !board.empty()) note += "\n\n" + board;
      return note;
    }
    case UserIntent::ResumeWork: {
      std::string note(kResumeNote);
      if (session.work_pin) {
        note += fmt::format("\n\n## 挂起的工作：{}\n{}", session.work_pin->label, session.work_pin->summary);
      } else if (auto board = render_task_board_notice(session); !board.empty()) {
        note += "\n\n" + board;
      }
      note += candidate_topics(session, message);
      return note;
    }
    case UserIntent::General: break;
  }
  const auto board = render_task_board_notice(session);
  const auto trimmed = base::trim_unicode_space(message);
  if (board.empty() || trimmed.empty()) return std::nullopt;
  if (ingress::relates_to_current_work(trimmed, intent_context(session))) return std::nullopt;
  return std::string(kUnrelatedNote);
}

void release_suspended_work(Session& session, std::string_view reason) {
  session.work_phase = conversation::WorkSessionPhase::None;
  session.work_pin.reset();
  session.detour_started_at.reset();
  session.detour_turn_count = 0;
  session.mutable_ui_messages().push_back(
      chat::ui_text_message(chat::UiRole::System, fmt::format("⏱ 挂起的工作已自动解除（{}）", reason)));
}

}  // namespace zelt::session
