#include "ai/terminal/terminal_chat.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/provider/permission_preset.hpp"
#include "ai/provider/routing/plan_mode_prefix.hpp"
#include "ai/repo_map/repo_map_context.hpp"
#include "ai/session/checkpoint_auto.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_skills.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_shells.hpp"
#include "ai/slash/permission_commands.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/topics.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/terminal/line_sink.hpp"
#include "ai/terminal/system_notices.hpp"
#include "ai/terminal/terminal_line.hpp"
#include "base/utf8.hpp"

namespace zelt::terminal {

namespace {

constexpr int kMaxTurnPasses = 24;
// How long a run's end waits for its work-log, lesson and checkpoint threads; the conversation
// saves themselves are always waited for.
constexpr auto kPostTurnWait = std::chrono::seconds(3);

session::TurnOutcome builtin_run_turn(session::Session& session, const session::TurnRequest& request,
                                      const session::TurnSink& sink) {
  return session::run_tool_rounds(session, request, sink, base::make_cancel_flag());
}

Result<void> builtin_run_decided(session::Session& session, std::size_t index) {
  const auto services = session::tool_call_services();
  if (!services->run_decided)
    return std::unexpected(Error(session.in_english()
                                     ? "Running a tool call that awaits confirmation is not available in this build"
                                     : "本版本暂不支持执行待确认的工具"));
  session::DecidedCallContext context;
  context.config = session.config;
  context.agent_id = session.agent_id;
  context.tenant_id = session.tenant_binding;
  return services->run_decided(session, index, context);
}

void builtin_reject(session::Session& session, std::size_t index) {
  const auto services = session::tool_call_services();
  if (services->reject) {
    services->reject(session, index);
    return;
  }
  // Without a rejection of single calls the batch is closed: every call is answered as not run.
  session::interrupt_pending_batch(session);
}

Result<void> builtin_tui(session::Session& session, const std::optional<std::string>&, const TerminalChatOptions&) {
  return std::unexpected(Error(session.in_english() ? "The full-screen interface is not available in this build"
                                                    : "本版本暂不支持全屏界面（--tui）"));
}

}  // namespace

TerminalServices with_builtin_services(TerminalServices s) {
  if (!s.run_turn) s.run_turn = builtin_run_turn;
  if (!s.run_decided_tool_call) s.run_decided_tool_call = builtin_run_decided;
  if (!s.reject_tool_call) s.reject_tool_call = builtin_reject;
  if (!s.set_delegation_auth)
    s.set_delegation_auth = [](session::Session& session, std::string_view source) {
      delegation::set_delegation_auth(session, delegation::DelegationAuthState::Allowed, source);
    };
  if (!s.run_tui) s.run_tui = builtin_tui;
  return s;
}

namespace {

TerminalContext with_builtins(TerminalContext context) {
  context.services = with_builtin_services(std::move(context.services));
  return context;
}

Result<std::filesystem::path> current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return cwd;
}

// Runs the pending call at the front and makes sure it leaves the list, so that a service which
// answers without taking the call out cannot keep the prompt asking about it forever.
template <typename Answer>
void answer_front(session::Session& session, Answer answer) {
  const std::size_t before = session.pending_tool_calls.size();
  answer();
  if (session.pending_tool_calls.size() >= before) session::interrupt_pending_batch(session);
}

void reject_front(session::Session& session, const TerminalContext& context) {
  answer_front(session, [&] { context.services.reject_tool_call(session, 0); });
}

// Asks about the pending calls one by one; gives after the user ended the input or a refusal
// halted the session.
void confirm_pending_calls(session::Session& session, bool yes, const TerminalContext& context) {
  const auto& io = context.io;
  while (!session.pending_tool_calls.empty()) {
    if (yes) {
      answer_front(session, [&] {
        if (!context.services.run_decided_tool_call(session, 0)) context.services.reject_tool_call(session, 0);
      });
      continue;
    }
    const auto call = session.pending_tool_calls.front();
    io.write_err(fmt::format("🔧 {} · {}\n确认> ", call.tool_name, call.summary));
    const auto line = io.read_line();
    if (!line) {
      reject_front(session, context);
      return;
    }
    const std::string answer(base::trim_unicode_space(*line));
    if (answer.empty()) {
      reject_front(session, context);
      continue;
    }
    if (!session::apply_confirm_reply_text(session, answer)) {
      io.write_err(fmt::format("无法识别：{}（可用 1/2/3 或 允许/拒绝，//help 查看）\n", answer));
      continue;
    }
  }
}

void print_reply(const TerminalTurnOutcome& outcome, const TerminalIo& io, bool line_chat) {
  if (outcome.streamed) return;
  if (line_chat) io.write_out("\n");
  if (!outcome.text.empty()) io.write_out(outcome.text + (line_chat ? "\n\n" : "\n"));
}

void save_turn(session::Session& session) { session::services_of(session).persist_conversation(session); }

// Hands the user's message to the session. A message that answers the request for consent to
// delegate ("允许委派", "独立执行", …) is answered here instead: the reply for the user, and no turn.
std::optional<std::string> hand_to_session(session::Session& session, std::string text) {
  if (auto answer = delegation::handle_delegation_auth_reply(session, text)) return answer;
  auto rest = strip_plan_mode_prefix(text);
  session::process_inbound_message(session, rest ? *rest : text, {}, 0);
  // After the pipeline: the first message of a chat opens a new topic, which clears the flag.
  if (rest) session.plan_mode = true;
  return std::nullopt;
}

Result<void> one_message(session::Session& session, const std::optional<std::string>& instructions,
                         const TerminalChatOptions& options, const std::string& message,
                         const TerminalContext& context) {
  auto agent = resolve_turn_agent(session, options.agent);
  if (!agent) return std::unexpected(agent.error());
  if (auto answer = hand_to_session(session, message)) {
    context.io.write_out(*answer + "\n");
    return {};
  }
  context.io.write_err(options.yes ? "⏳ AI 思考中…\n\n" : "⏳ AI 思考中…（工具执行需确认，加 --yes 可自动批准）\n\n");
  auto outcome = run_terminal_turn(session, *agent, instructions, options.yes, context);
  if (!outcome) return std::unexpected(outcome.error());
  print_reply(*outcome, context.io, false);
  save_turn(session);
  conversation::flush_snapshot_saves();
  // The run ends here: its work-log and lesson threads and its turn-end checkpoint get the same
  // bounded time to store.
  (void)session::wait_for_post_turn_work(kPostTurnWait);
  (void)session::wait_for_turn_end_checkpoint(kPostTurnWait);
  (void)repo_map::wait_for_repo_map_refreshes(kPostTurnWait);
  return {};
}

Result<void> line_chat(session::Session& session, const std::optional<std::string>& instructions,
                       const TerminalChatOptions& options, const TerminalContext& context) {
  const auto& io = context.io;
  io.write_out(fmt::format("Zelt 终端编码助手（{} · 计划模式 {}）\n", session.config.streaming_enabled ? "流式" : "非流式",
                           plan_mode_in_force(session) ? "开" : "关"));
  io.write_out(fmt::format("Agent: {} · 模型: {}\n", session.agent_id, session.config.model));
  io.write_out("输入消息开始对话，/help 查看命令，/delete 删除话题，/planmode on|off 切换计划模式，? 前缀单条开启，/exit 退出\n");
  io.write_out("待确认工具或权限时，可回复 1/2/3 或 允许/拒绝（与 Telegram/Web 相同）\n\n");
  while (true) {
    auto agent = resolve_turn_agent(session, options.agent);
    if (!agent) {
      io.write_err(agent.error().message + "\n");
      break;
    }
    io.write_out("> ");
    const auto line = io.read_line();
    if (!line) break;
    const std::string text(base::trim_unicode_space(*line));
    if (text.empty()) continue;
    if (text.starts_with('/')) {
      const auto outcome = handle_terminal_line(text, session);
      if (std::holds_alternative<TerminalLineOutcome::Exit>(outcome.value)) break;
      if (const auto* r = std::get_if<TerminalLineOutcome::Reply>(&outcome.value)) io.write_out(r->text + "\n\n");
      continue;
    }
    if (auto answer = hand_to_session(session, text)) {
      io.write_out(*answer + "\n\n");
      continue;
    }
    auto outcome = run_terminal_turn(session, *agent, instructions, options.yes, context);
    if (!outcome) {
      io.write_err(fmt::format("\n错误: {}\n\n", outcome.error().message));
      continue;
    }
    print_reply(*outcome, io, true);
    save_turn(session);
  }
  conversation::flush_snapshot_saves();
  (void)session::wait_for_post_turn_work(kPostTurnWait);
  (void)session::wait_for_turn_end_checkpoint(kPostTurnWait);
  (void)repo_map::wait_for_repo_map_refreshes(kPostTurnWait);
  io.write_out("再见。\n");
  return {};
}

}  // namespace

std::string terminal_confirm_legend() { return std::string(session::kConfirmLegendZh) + "\n"; }

std::optional<std::string> strip_plan_mode_prefix(std::string_view text) {
  return provider::parse_plan_mode_prefix(text);
}

bool plan_mode_in_force(const session::Session& session) { return slash::effective_plan_mode(session); }

Result<config::AgentProfile> resolve_turn_agent(const session::Session& session,
                                                const std::optional<std::string>& agent_id) {
  const std::string id = agent_id ? *agent_id : session.agent_id;
  if (auto profile = agents::resolve_agent_profile(id, session.config.custom_agents, session.config.prompt_language))
    return *profile;
  if (auto assistant = agents::resolve_agent_profile("assistant", {}, session.config.prompt_language))
    return *assistant;
  return std::unexpected(Error(fmt::format("未知 Agent: {}", id)));
}

Result<TerminalTurnOutcome> run_terminal_turn(session::Session& session, const config::AgentProfile& agent,
                                              const std::optional<std::string>& instructions, bool yes,
                                              const TerminalContext& given) {
  const TerminalContext context = with_builtins(given);
  const auto& io = context.io;
  // What the turn adds to the UI list as system notes reaches the console as it happens.
  SystemNotices notices(session);
  for (int pass = 0; pass < kMaxTurnPasses; ++pass) {
    session::TurnRequest request;
    request.config = session.config;
    request.agent_profile = agent;
    request.project_instructions = instructions;
    LineModeSink sink{.io = io};
    auto reply = context.services.run_turn(session, request, sink.as_turn_sink());
    if (!reply) return std::unexpected(Error(provider::fmt_api_error(reply.error())));
    const bool streamed = sink.streamed->load();
    if (streamed) io.write_out("\n");
    // A failed call's line reached the console as a status line already.
    notices.print_new(session, io, sink.statuses->take());

    if (yes && session.plan_pending && !session.plan_approved) {
      const std::string approval = session::services_of(session).approve_plan_execution(session);
      io.write_err(fmt::format("\n[自动批准计划] {}\n", approval));
      session::process_inbound_message(session, "批准，按计划执行。", {}, 0);
      continue;
    }
    if (session.pending_tool_calls.empty()) {
      // Delegations the turn left to run outside it run now; once they have all ended, the next
      // pass lets the model answer with their results.
      delegation::run_background_delegations(session, delegation::TerminalWaitHost{},
                                             {.each_iteration = {}, .notice = [&](std::string text) {
                                                io.write_err(fmt::format("{}\n", text));
                                              }});
      notices.print_new(session, io);
      if (session.delegation_results_ready && session.active_delegations.empty() && session.pending_tool_calls.empty()) {
        session::process_inbound_message(session, session::choose_continuation_prompt(session), {}, 2);
        continue;
      }
      // The turn is over: a turn that changed files leaves its checkpoint.
      session::services_of(session).queue_turn_end_checkpoint(session, std::nullopt);
      return TerminalTurnOutcome{*reply, streamed};
    }

    // Under `yes` every waiting call is approved as it stands, so there is no question to answer.
    if (!yes) io.write_err(terminal_confirm_legend());
    confirm_pending_calls(session, yes, context);
    notices.print_new(session, io);
    // Calls still pending, or the model continues with the results: the next pass.
  }
  return std::unexpected(Error("达到最大轮次"));
}

Result<void> run_terminal_chat(const TerminalChatOptions& options, const std::optional<std::string>& message,
                               TerminalContext given) {
  const TerminalContext context = with_builtins(std::move(given));
  const auto& io = context.io;
  auto cwd = current_folder();
  if (!cwd) return std::unexpected(cwd.error());
  config::AiConfig loaded = config_store::load_ai_config_for_project(*cwd);
  if (!config::is_ai_configured(loaded))
    return std::unexpected(Error("AI 未就绪：请先配置 API（zelt-agent config doctor / 编辑全局 config.json）"));
  if (options.model) {
    const std::string model(base::trim_unicode_space(*options.model));
    if (!model.empty()) {
      loaded.model = model;
      for (auto& profile : loaded.api_profiles) {
        if (profile.id != loaded.active_api_id) continue;
        profile.model = model;
        break;
      }
    }
  }
  std::optional<std::filesystem::path> root;
  if (loaded.project_root) root = std::filesystem::path(*loaded.project_root);
  const auto instructions = session::load_project_instructions(root);
  if (!options.tui) {
    if (loaded.project_root) io.write_out(fmt::format("项目: {}\n", *loaded.project_root));
    if (instructions) io.write_out("已加载项目指令（AGENTS.md / CLAUDE.md）\n");
  }

  session::Session session = session::new_session(config_store::current_ai_config());
  session.config = loaded;
  // The skills of the project this chat runs in, not of the global configuration's root.
  session::load_session_skills(session, loaded.project_root.value_or(std::string()));
  session::reload_session_conversation_list(session);
  if (options.agent) {
    session.agent_id = *options.agent;
    provider::apply_role_permission_preset(session.config.permissions, *options.agent);
  }
  if (options.resume) {
    const std::string& id = *options.resume;
    if (!session::is_valid_topic_id(id) || !session::services_of(session).adopt_conversation(session, id))
      return std::unexpected(Error(fmt::format("无法加载会话 `{}`（文件不存在或已损坏）", id)));
    if (!options.tui)
      io.write_out(fmt::format("已恢复会话: {}（{} 轮）\n", session.conversation_id, session.conversation.turn_count));
  }
  if (options.org) {
    const std::string org(base::trim_unicode_space(*options.org));
    if (!org.empty()) {
      if (auto bound = session::resolve_session_org_binding(session, org); !bound)
        return std::unexpected(bound.error());
      if (!options.tui) io.write_out(fmt::format("已绑定团队: {}\n", org));
    }
  }
  if (options.yes) context.services.set_delegation_auth(session, "unattended");

  const auto chat = [&]() -> Result<void> {
    if (message) return one_message(session, instructions, options, *message, context);
    if (options.tui) {
      auto ended = context.services.run_tui(session, instructions, options);
      conversation::flush_snapshot_saves();
      return ended;
    }
    return line_chat(session, instructions, options, context);
  };
  auto ended = chat();
  // The chat's end is the session's end: the background shells it started stop with it.
  session::end_session_shells(session);
  return ended;
}

Result<void> resume_terminal_chat(TerminalChatOptions options, const std::optional<std::string>& id,
                                  const std::optional<std::string>& message, TerminalContext context) {
  if (id && *id != "last") {
    options.resume = *id;
    return run_terminal_chat(options, message, std::move(context));
  }
  auto cwd = current_folder();
  if (!cwd) return std::unexpected(cwd.error());
  const auto config = config_store::load_ai_config_for_project(*cwd);
  const auto index = conversation::load_conversation_index();
  const auto entries = conversation::conversations_for_agent(
      index, options.agent.value_or("assistant"),
      config.project_root ? std::optional<std::string_view>(*config.project_root) : std::nullopt);
  if (entries.empty()) return std::unexpected(Error("没有可恢复的会话（先运行 zelt-agent ai 开始一次对话）"));
  options.resume = entries.front()->id;
  return run_terminal_chat(options, message, std::move(context));
}

}  // namespace zelt::terminal
