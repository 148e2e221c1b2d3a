#include "ai/session/model_step.hpp"

#include "ai/session/access_cooldown.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/context_retry.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/repo_map/repo_map_context.hpp"
#include "ai/tool_catalog/registry/read_only_question.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/turn_journal.hpp"
#include "ai/ingress/correction_shadow.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/turn_route.hpp"
#include "ai/session/turn_commands.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/provider/api_error_text.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/session/busy_steering.hpp"
#include "ai/session/message_receipt.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/reply_usage.hpp"
#include "ai/session/reply_utils.hpp"
#include "ai/session/reviewer.hpp"
#include "ai/session/runtime_context.hpp"
#include "ai/session/turn_intent.hpp"
#include "ai/session/verify_stop.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/session/task_focus.hpp"
#include "ai/session/tool_exec/round_guards.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/tool_catalog/execute/tool_call_gates.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

// How long the step waits for the next stream event before it looks at the cancel flag again.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

// One journal line of the running turn at tool round `round`; nothing outside a turn. A failed
// write is logged only.
void journal(const Session& session, conversation::JournalKind kind, std::uint32_t round,
             const std::function<void(conversation::JournalEntry&)>& fill = {}) {
  conversation::JournalEntry entry = make_journal_entry(session, kind);
  entry.round = round;
  if (fill) fill(entry);
  commit_journal_entry(entry);
}

// The parsed arguments of a call; an object (empty when the text is no JSON object).
nlohmann::json call_arguments(const chat::ToolCall& call) {
  auto parsed = nlohmann::json::parse(call.function.arguments, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

// Moves a notice waiting from the last reply's accounting into the UI list, before the request.
void show_pending_notice(Session& session, const TurnSink& sink) {
  auto notice = std::exchange(session.pending_notice, std::nullopt);
  if (!notice) return;
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, *notice));
  emit_turn_status(sink, std::move(*notice));
}

// The tool message a refused call gets.
void answer_refused(Session& session, const chat::ToolCall& call, std::string text, ToolBatchResult& batch,
                    std::uint32_t round) {
  chat::ChatMessage message = chat::text_message("tool", text);
  message.tool_call_id = call.id;
  message.name = call.function.name;
  session.mutable_history().push_back(message);
  batch.tool_messages.push_back(std::move(message));
  journal(session, conversation::JournalKind::ToolError, round, [&](conversation::JournalEntry& e) {
    e.call_id = call.id;
    e.tool = call.function.name;
    e.approval = conversation::JournalApproval::PolicyDenied;
    e.status = "error";
    e.error = text;
  });
}

// The assistant message of a folded reply. A reply of reasoning alone (blank text, no tool calls)
// answers with its reasoning, moved into the content: some models leave their whole answer there,
// and an empty content would only show the empty-reply notice.
chat::ChatMessage assistant_message(const provider::StreamCollector& reply) {
  chat::ChatMessage message;
  message.role = "assistant";
  if (base::is_unicode_blank(reply.text()) && reply.tool_calls().empty() && !base::is_unicode_blank(reply.reasoning())) {
    message.content = reply.reasoning();
    return message;
  }
  message.content = reply.text();
  if (!reply.reasoning().empty()) message.reasoning_content = reply.reasoning();
  if (!reply.tool_calls().empty()) message.tool_calls = reply.tool_calls();
  return message;
}

}  // namespace

std::string default_system_prompt(bool english) {
  if (english)
    return "You are zelt-agent, an AI assistant working in the user's workspace. Answer in the user's language, "
           "be precise and brief, and use the tools offered when a task needs them; say plainly what you did and "
           "what you could not do.";
  return "你是 zelt-agent，在用户工作区中工作的 AI 助手。用用户的语言回答，准确、简洁；任务需要时使用提供的工具，"
         "并如实说明做了什么、哪些没有做成。";
}

namespace {

// A question about the project that changes nothing gets the cached repository map, so the model
// knows where things are before it reads files. Only reads the cache; a stale one is rebuilt on a
// thread of its own.
void append_repo_map(const Session& session, const TurnRequest& request, std::string& prompt) {
  if (request.config.task.repo_map != config::RepoMapMode::Auto) return;
  const auto root = config::resolve_workspace_root(session.config);
  const auto question = last_user_text(session.history());
  if (!root || !question || !tools::is_read_only_question(*question)) return;
  const auto map = repo_map::repo_map_context(*root);
  if (!map) return;
  prompt += "\n\n";
  prompt += *map;
  log::info("ai.repo_map", fmt::format("injected repo map ({} chars)", base::count_code_points(*map)));
}

}  // namespace

AssembledContext assemble_turn_context(Session& session, const TurnRequest& request, std::string_view agent_id) {
  AssembledContext context;
  // The persona prompt of the agent that answers: its persona, its own instructions and the
  // project's inside. An agent no profile lookup knows brings its own text, else our default; the
  // project instructions follow either.
  std::optional<std::string> persona;
  if (request.agent_profile)
    persona = build_agent_identity_prompt(request.config, request.agent_profile->id, request.project_instructions);
  if (persona) {
    context.system_prompt = std::move(*persona);
  } else {
    if (request.agent_profile && !request.agent_profile->system_prompt.empty()) {
      context.system_prompt = request.agent_profile->system_prompt;
    } else {
      context.system_prompt = default_system_prompt(request.config.prompt_language == config::PromptLanguage::En);
    }
    if (request.project_instructions && !request.project_instructions->empty()) {
      context.system_prompt += "\n\n";
      context.system_prompt += *request.project_instructions;
    }
  }
  if (session.config.memory.context_governor_enabled) {
    const auto focus = render_task_focus_block(session.conversation.decision_log, session.task_contract,
                                               session.execution_plan, session.config.memory.context_focus_max_chars);
    if (!focus.empty()) context.system_prompt += "\n\n" + focus;
  }
  session.last_system_prompt = context.system_prompt;
  fit_history_to_budget(session);
  context.messages = session.history();
  // The runtime context goes into the copy that is sent; the session's history never keeps one.
  const auto before = estimate_tokens(context.messages);
  std::optional<std::filesystem::path> project_root;
  if (session.config.project_root && !session.config.project_root->empty()) project_root = *session.config.project_root;
  build_runtime_context(session, context.messages, agent_id, project_root);
  const auto after = estimate_tokens(context.messages);
  session.context_state.runtime_context_tokens = after > before ? after - before : 0;
  // After the memory context: the skill catalogue and the active skills' instructions.
  context.system_prompt = add_session_skill_sections(session, std::move(context.system_prompt));
  append_repo_map(session, request, context.system_prompt);
  session.last_system_prompt = context.system_prompt;
  note_fixed_prompt_estimate(session);
  return context;
}

std::string round_limit_text(std::uint64_t rounds, std::uint64_t max_rounds) {
  return round_limit_text("工具轮次", rounds, max_rounds, "轮", "");
}

RoundLimits main_loop_round_limits(const config::AgentTaskSettings& task) {
  RoundLimits limits;
  limits.max_rounds = task.max_tool_rounds;
  limits.max_calls = std::max<std::uint64_t>(task.max_tool_calls_per_turn, 48);
  limits.calls_warning = std::max<std::uint64_t>(limits.max_calls * 67 / 100, 2);
  return limits;
}

namespace {

// A severe loop: every call of the round is answered with the loop text and none runs, so the
// history stays whole when the turn stops.
std::optional<ResponseLoopOutcome> stop_on_tool_loop(Session& session, const chat::ChatMessage& assistant,
                                                     ToolRoundCounters& counters) {
  const auto& calls = *assistant.tool_calls;
  auto& services = services_of(session);
  std::vector<std::string> current;
  current.reserve(calls.size());
  for (const auto& call : calls) current.push_back(services.tool_call_signature(call.function.name, call_arguments(call)));
  const auto loop = detect_tool_loop(counters.signatures, current);
  counters.signatures.insert(counters.signatures.end(), current.begin(), current.end());
  if (!loop) return std::nullopt;
  log::warn("ai.tool", fmt::format("检测到严重工具循环：第 {} 轮，{} 个调用未执行", counters.rounds, calls.size()));
  auto& history = session.mutable_history();
  for (const auto& call : calls) {
    chat::ChatMessage message = chat::text_message("tool", loop->text);
    message.tool_call_id = call.id;
    message.name = call.function.name;
    history.push_back(std::move(message));
  }
  auto answer = apply_round_guard_outcome(history, *loop);
  services.write_turn_tail(session);
  return ResponseLoopOutcome{ResponseLoopOutcome::Next::Stopped, std::move(answer.text)};
}

// After a round that ran calls of a turn that wrote files: the Drift Guard's summary as the
// status line, and its feedback to the model once a turn.
void check_drift(Session& session, const ToolRoundContext& context) {
  if (session.turn_tracking.evidence.written_files.empty()) return;
  const auto report = services_of(session).check_turn_write_scope(session);
  if (!report) return;
  const auto status = [&](std::string line) {
    if (context.sink && *context.sink) emit_turn_status(*context.sink, std::move(line));
  };
  status(drift_summary(*report));
  if (report->findings.empty() || session.turn_tracking.drift_feedback_sent) return;
  auto findings = report->findings;
  sort_findings(findings);
  session.mutable_history().push_back(chat::text_message("user", drift_feedback(findings)));
  session.turn_tracking.drift_feedback_sent = true;
  status(std::string(kDriftFeedbackSent));
}

// A parked shell command that would put the agent's record files into git is shown with its
// warning, so the user's confirmation is an informed one.
void warn_parked_git_command(Session& session, const chat::ToolCall& call, const nlohmann::json& args) {
  const auto name = tools::normalize_legacy_tool_name(call.function.name);
  if (name != "run_shell_command" && name != "bg_shell" && name != "terminal_command") return;
  const auto command = args.find("command");
  if (!args.is_object() || command == args.end() || !command->is_string()) return;
  if (auto warning = git_record_files_warning(command->get_ref<const std::string&>()))
    push_session_notice(session, std::move(*warning));
}

// Every `reanchor_every_tool_rounds` rounds of a long run, the task focus goes back to the model
// as a user message, once per round.
void reanchor_on_focus(Session& session, ToolRoundCounters& counters) {
  const auto& memory = session.config.memory;
  const auto every = memory.reanchor_every_tool_rounds;
  if (!memory.context_governor_enabled || every == 0 || counters.rounds == 0 || counters.rounds % every != 0) return;
  if (std::exchange(counters.reanchored_round, counters.rounds) == counters.rounds) return;
  const auto focus = render_task_focus_block(session.conversation.decision_log, session.task_contract,
                                             session.execution_plan, 1200);
  if (focus.empty()) return;
  const bool english = session.config.prompt_language == config::PromptLanguage::En;
  session.mutable_history().push_back(chat::text_message("user", task_reanchor_message(focus, english)));
}

}  // namespace

ResponseLoopOutcome run_response_loop(Session& session, const chat::ChatMessage& assistant, ToolRoundCounters& counters,
                                      const ToolRoundContext& context) {
  const auto services = tool_call_services();
  const auto& calls = *assistant.tool_calls;
  ++counters.rounds;
  session.tool_round = counters.rounds;
  counters.calls += calls.size();
  if (auto stopped = stop_on_tool_loop(session, assistant, counters)) return std::move(*stopped);

  ToolBatchResult refused;
  std::vector<chat::ToolCall> to_run;
  std::vector<chat::ToolCall> to_park;
  // A call its tenant or its team role refuses is answered at once and never asks: the user would
  // approve a call that the dispatch then refuses all the same.
  const auto park_unless_refused = [&](const chat::ToolCall& call) {
    if (auto gate = tools::check_tenant_and_role_gates(call.function.name, session_tool_context(session),
                                                       tools::GateRoad::Dispatcher)) {
      answer_refused(session, call, provider::fmt_api_error(*gate), refused, context.round);
      return;
    }
    to_park.push_back(call);
  };
  for (const auto& call : calls) {
    // Arguments that are no JSON are answered by the batch with the parser's error before
    // anything runs; asking the user first would run the confirmed call without its arguments.
    if (nlohmann::json::parse(call.function.arguments, nullptr, false).is_discarded()) {
      to_run.push_back(call);
      continue;
    }
    const auto args = call_arguments(call);
    // A call the interrupted turn already finished is answered from the journal by the batch: it
    // runs nothing, so nothing is asked or checked.
    if (services_of(session).find_resumed_call_result(session, call.function.name, args)) {
      to_run.push_back(call);
      continue;
    }
    // A permission the user declined a short while ago is not asked for again: the call gets the
    // cooldown's answer when the batch closes.
    if (auto answer = access_cooldown_answer(session.access_declines, call.function.name, args)) {
      session.access_declines.deferred.push_back(DeferredAnswer{call.id, call.function.name, std::move(*answer)});
      continue;
    }
    // A request to open a tool is kept for the user's answer.
    if (const auto canonical = tools::canonicalize_tool_call(call.function.name, args);
        is_tool_access_request(canonical.name, canonical.arguments))
      record_access_request(session, call.id, canonical.arguments);
    if (services->first_pass) {
      if (auto outcome = services->first_pass(session, call, args)) {
        if (outcome->refusal) {
          answer_refused(session, call, std::move(*outcome->refusal), refused, context.round);
        } else if (outcome->needs_user) {
          park_unless_refused(call);
        } else {
          to_run.push_back(call);
        }
        continue;
      }
    }
    if (services->call_needs_confirmation && services->call_needs_confirmation(session, call, args)) {
      park_unless_refused(call);
    } else {
      to_run.push_back(call);
    }
  }

  if (!to_park.empty()) {
    // The assistant message leaves the history until the batch closes, so that no request
    // carries it half answered.
    auto& history = session.mutable_history();
    session.stashed_batch.at = history.size();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (*it == assistant) {
        session.stashed_batch.at = static_cast<std::size_t>(std::distance(history.begin(), std::next(it).base()));
        history.erase(std::next(it).base());
        break;
      }
    }
    session.stashed_batch.assistant = assistant;
    session.stashed_batch.text = assistant.content_text() ? *assistant.content_text() : std::string();
    for (const auto& message : refused.tool_messages)
      if (message.tool_call_id) session.stashed_batch.result_call_ids.push_back(*message.tool_call_id);
    for (const auto& call : to_park) {
      warn_parked_git_command(session, call, call_arguments(call));
      if (services->park) {
        services->park(session, call, call_arguments(call));
      } else {
        session.pending_tool_calls.push_back(PendingToolCall{call.id, call.function.name, call.function.name});
      }
    }
  }

  if (!to_run.empty()) {
    auto batch = services->execute_tool_batch ? services->execute_tool_batch(session, to_run, context)
                                              : unavailable_tool_batch(session, to_run, context);
    if (!to_park.empty()) {
      for (const auto& message : batch.tool_messages)
        if (message.tool_call_id) session.stashed_batch.result_call_ids.push_back(*message.tool_call_id);
    }
    if (to_park.empty()) check_drift(session, context);
  }
  // Without parked calls the batch closes here; otherwise when the last answer comes.
  if (to_park.empty()) {
    deliver_deferred_answers(session.access_declines, calls, session.mutable_history());
    session.tool_grants.requests.clear();
  }
  services_of(session).write_turn_tail(session);
  if (services->after_round) services->after_round(session);
  if (!to_park.empty()) return {ResponseLoopOutcome::Next::Parked, {}};
  reanchor_on_focus(session, counters);

  auto outcome = check_tool_round_counters(main_loop_round_limits(session.config.task),
                                           RoundCounters{counters.rounds, counters.calls}, "");
  if (outcome.kind == RoundGuardOutcome::Kind::Warn && std::exchange(counters.stop_hint_given, true)) outcome = {};
  auto answer = apply_round_guard_outcome(session.mutable_history(), outcome);
  if (answer.next == RoundGuardAnswer::Next::Stop) return {ResponseLoopOutcome::Next::Stopped, std::move(answer.text)};
  return {ResponseLoopOutcome::Next::AskModel, {}};
}

ModelStepResult run_turn_with_context_retry(Session& session, const TurnRequest& request, std::string_view agent_id,
                                            const std::optional<std::string>& pass_through_first,
                                            const std::optional<std::string>& pass_through_second,
                                            const TurnSink& sink, base::CancelFlag cancel,
                                            const provider::ProviderTransport& transport) {
  if (!cancel) cancel = base::make_cancel_flag();
  // The IDE's state and open document travel as the task context and the two pass-through texts.
  adopt_ide_turn_inputs(session, request.task_context, pass_through_first, pass_through_second);
  const auto services = tool_call_services();
  if (services->begin_turn) services->begin_turn(session);
  ToolRoundCounters counters;
  for (;;) {
    if (cancel->load()) return std::unexpected(provider::ApiError::cancelled());
    // Each tool round first takes in the delegation results that became due, then drives the
    // delegations registered so far until none is runnable.
    services_of(session).inject_delegation_results(session);
    inject_waiting_steering(session);
    delegation::start_delegations(session, session_tool_context(session));
    show_pending_notice(session, sink);

    auto turn_context = std::make_shared<tools::TurnContext>();
    if (!agent_id.empty()) turn_context->agent_id = std::string(agent_id);
    turn_context->cancel = cancel;
    const tools::TurnContextHandle handle = turn_context;
    tools::ScopedTurnContext scoped(handle);

    // Each attempt streams one request; the retry ladder (context_retry.hpp) decides when the
    // history is trimmed and sent again.
    auto streamed = request_with_context_retry(
        session, request, agent_id, sink, transport,
        [&](const AssembledContext& context) -> std::expected<StreamedReply, provider::ApiError> {
          std::optional<std::string_view> preferred;
          if (session.routing.routed_profile) preferred = *session.routing.routed_profile;
          auto stream = provider::stream_with_failover(request.config, preferred, context.system_prompt,
                                                       context.messages, nullptr, provider::ToolUse::On, cancel,
                                                       transport);
          if (!stream) return std::unexpected(stream.error());
          StreamedReply out{{}, stream->profile_id};
          auto& reply = out.reply;
          while (!reply.ended()) {
            if (cancel->load()) return std::unexpected(provider::ApiError::cancelled());
            auto event = stream->stream.receive_for(kCancelPoll);
            if (!event) {
              if (event.error() == base::ReceiveError::Closed) break;
              // Between events the turn takes the commands sent meanwhile (a cancel among them).
              (void)poll_turn_commands();
              continue;
            }
            reply.add(*event);
            emit_turn_event(sink, TurnEvent{*event});
          }
          if (cancel->load()) return std::unexpected(provider::ApiError::cancelled());
          if (reply.error()) return std::unexpected(provider::api_error_from_display_text(*reply.error()));
          if (!reply.usage() && reply.text().empty() && reply.tool_calls().empty())
            return std::unexpected(provider::ApiError::network("响应流意外结束"));
          return out;
        });
    if (!streamed) return std::unexpected(streamed.error());
    const auto& reply = streamed->reply;

    record_reply_usage(session, reply.usage().value_or(provider::TokenUsage{}), streamed->profile_id);
    session.last_finish_reason = reply.finish_reason().value_or(reply.tool_calls().empty() ? "stop" : "tool_calls");
    ++session.model_reply_count;
    auto message = assistant_message(reply);
    session.mutable_history().push_back(message);
    // The reply's answer: its text, or the reasoning that stood in for it.
    const std::string answer = *message.content_text();
    journal(session, conversation::JournalKind::ModelReply, counters.rounds, [&](conversation::JournalEntry& e) {
      e.status = session.last_finish_reason;
      e.result_summary = answer.substr(0, 200);
    });

    if (!message.has_tool_calls()) {
      // The visible reply is tidied; an empty one says why it is empty.
      auto shown = tidy_reply_text(answer);
      if (shown.empty()) shown = empty_reply_notice(session.in_english(), session.last_finish_reason);
      auto ui = chat::ui_text_message(chat::UiRole::Assistant, std::move(shown));
      ui.tokens = session.last_reply_usage.completion_tokens;
      ui.cost_usd = session.last_reply_cost_usd;
      if (message.reasoning_content) ui.reasoning = *message.reasoning_content;
      if (!agent_id.empty()) ui.agent_id = std::string(agent_id);
      session.mutable_ui_messages().push_back(std::move(ui));
      // A reviewer that sends the work back asks the model again.
      if (auto repair = review_turn_changes(session, answer, {}, transport)) {
        session.mutable_history().push_back(chat::text_message("user", std::move(*repair)));
        continue;
      }
      // So does a failed verification stage.
      if (auto repair = run_turn_verification(session)) {
        session.mutable_history().push_back(chat::text_message("user", std::move(*repair)));
        continue;
      }
      const std::uint64_t turns = session.conversation.turn_count;
      maybe_spawn_worklog_update(session, turns < 10 ? 0 : turns - 10, turns);
      return answer;
    }

    ToolRoundContext round_context{handle, &request, std::string(agent_id), &sink, cancel, counters.rounds + 1};
    auto outcome = run_response_loop(session, message, counters, round_context);
    switch (outcome.next) {
      case ResponseLoopOutcome::Next::AskModel: continue;
      case ResponseLoopOutcome::Next::Parked: return reply.text();
      case ResponseLoopOutcome::Next::Stopped:
        session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::Assistant, outcome.text));
        return outcome.text;
    }
  }
}

TurnSink actor_turn_sink(const TurnHandles& handles) {
  return [live = handles.live, sink = handles.sink](const TurnEvent& event) {
    if (const auto* status = std::get_if<TurnEvent::Status>(&event.value)) {
      if (live) {
        std::lock_guard lock(live->mu);
        live->state.status = status->text;
      }
      if (sink) sink->emit(Status{status->text});
      return;
    }
    const auto& stream = std::get<provider::StreamEvent>(event.value);
    if (const auto* text = std::get_if<provider::StreamEvent::TextDelta>(&stream.value)) {
      if (!live) return;
      std::lock_guard lock(live->mu);
      live->state.streamed_text += text->text;
    } else if (const auto* reasoning = std::get_if<provider::StreamEvent::ReasoningDelta>(&stream.value)) {
      if (!live) return;
      std::lock_guard lock(live->mu);
      live->state.streamed_reasoning += reasoning->text;
    } else if (const auto* error = std::get_if<provider::StreamEvent::Error>(&stream.value)) {
      if (sink) sink->emit(ErrorEvent{"stream", error->text});
    }
  };
}

void process_inbound_message(Session& session, std::string_view text,
                             std::span<const attachments::MessageAttachment> attachments, int origin,
                             std::optional<std::string_view> own_words) {
  const std::string_view words = own_words.value_or(text);
  if (session.conversation_id.empty())
    services_of(session).start_new_conversation(session, std::string(text));
  chat::ChatMessage message;
  message.role = "user";
  message.content = std::string(text);
  std::string stored_text(text);
  if (!attachments.empty()) {
    const bool images = provider::config_model_supports_vision(session.config);
    if (auto content = attachments::classify_attachment(text, attachments, images))
      message.content = std::move(*content);
    else
      log::warn("ai.attachments", fmt::format("附件内容构建失败，按纯文本发送: {}", content.error()));
    stored_text += "\n\n" + attachments::attachment_listing_text(attachments);
  }
  route_inbound_message(session, text, std::any_of(attachments.begin(), attachments.end(), [](const auto& a) {
                          return a.kind == attachments::AttachmentKind::Image;
                        }));
  session.mutable_history().push_back(std::move(message));
  if (origin == 0) {
    // How correction detection judges this message against the user's previous one, in shadow.
    const auto& shown = session.ui_messages();
    const auto previous = std::find_if(shown.rbegin(), shown.rend(),
                                       [](const chat::UiMessage& m) { return m.role == chat::UiRole::User; });
    if (previous != shown.rend())
      ingress::log_correction_shadow(previous->text, text, session.remote_source_present);
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, std::move(stored_text)));
    // A turn is one message of the user; continuations and internal prompts are part of it.
    ++session.conversation.turn_count;
    // A new message of the user ends any tool loop the last one was in.
    session.call_repetition.repeated_batch_count = 0;
  }
  ++session.journal_seq;
  ++session.routing.turn_seq;
  session.current_user_text = std::string(text);
  if (origin == 0) {
    // A new user message starts new checks of what its turn does.
    reset_reviewer_state(session);
    reset_turn_tracking(session);
    // How the message stands to the work in progress, and the hint that tells the model so.
    label_user_message(session, words);
    // Skills the message matched join this very turn.
    activate_skills_for_message(session, words);
    // Install sources the message names: the model is told how they are installed.
    if (auto hint = skills::skill_install_hint(words))
      session.mutable_history().push_back(chat::text_message("user", std::move(*hint)));
  }
  trace_user_message(session.config, text, session.agent_id, session.conversation_id, session.conversation.turn_count);
  // Every front end takes a user message in here, the terminal chats too (they run no session
  // loop), so here the message is weighed against the work in hand; the turn handles it whole.
  if (origin == 0) decide_message_receipt(session, words);
}

}  // namespace zelt::session
