#include "ai/eval_replay/replay_runner.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/eval_replay/eval_workspace.hpp"
#include "ai/eval_replay/replay_config.hpp"
#include "ai/eval_replay/replay_session.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/tool_verify/completion_check.hpp"
#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::eval_replay {
namespace {

using evaluation::StepKind;

// The file whose appearance cancels the turn of a `CancelDuringTurn` step.
constexpr std::string_view kCancelMarkerFile = "cancel-marker.txt";

// The counter is read before the log, as the checks expect of a server that has stopped.
void read_mock_server_record(const ReplayServerHandles& server, SimulatedRun& run) {
  if (server.request_counter) run.model_requests = server.request_counter->load();
  if (server.request_log) {
    std::lock_guard lock(server.request_log->mutex);
    run.request_bodies = server.request_log->bodies;
  }
}

bool eval_debug_on() { return std::getenv("EVAL_DEBUG") != nullptr; }

// The byte offset after the first `count` characters of valid UTF-8 `text`.
std::size_t replay_char_offset(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size() && count > 0; --count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

std::string_view replay_first_chars(std::string_view text, std::size_t count) {
  return text.substr(0, replay_char_offset(text, count));
}

std::string_view replay_last_chars(std::string_view text, std::size_t count) {
  const std::size_t total = base::count_code_points(text);
  return total <= count ? text : text.substr(replay_char_offset(text, total - count));
}

void write_replay_debug(const evaluation::GoldenTrajectory& trajectory, const SimulatedRun& run,
                        const session::Session& session) {
  std::vector<std::string> quoted;
  for (const auto& name : run.tool_sequence) quoted.push_back(fmt::format("\"{}\"", name));
  std::string out = fmt::format("--- [{}] 工具调用: [{}]\n", trajectory.id, fmt::join(quoted, ", "));
  for (std::size_t i = 0; i < run.tool_results.size(); ++i) {
    const auto& text = run.tool_results[i];
    out += fmt::format("---   结果[{}] {} 字符 | 头: {}\n", i, base::count_code_points(text),
                       replay_first_chars(text, 160));
    out += fmt::format("---       尾: {}\n", replay_last_chars(text, 120));
  }
  out += fmt::format("---   pending: {}  plan_approved={}\n", session.pending_tool_calls.size(),
                     session.plan_approved ? "true" : "false");
  out += fmt::format("---   金库 {} 条:\n", run.vault_entries.size());
  for (const auto& entry : run.vault_entries) {
    // Only the value's length: the stored secret itself never reaches the output.
    const auto value = secret_guard::vault_get_by_id(entry.id);
    const std::string preview = value ? std::to_string(base::count_code_points(*value)) : std::string();
    out += fmt::format("---     {} kind={} note={} 值预览={}\n", entry.id, entry.kind, entry.note, preview);
  }
  std::fputs(out.c_str(), stderr);
}

// The finishing steps after the last step.
void finish_replay_run(const evaluation::GoldenTrajectory& trajectory, const std::filesystem::path& workspace,
                       const ReplayServerHandles& server, const session::Session& session,
                       ReplayObservations& observed, SimulatedRun& run) {
  const auto& history = session.history();
  collect_replay_observations(history, run, observed);
  run.tool_results = observed.results;
  for (const auto& [id, tool] : observed.calls)
    if (!observed.answered_call_ids.contains(id)) run.orphan_tool_calls.push_back(fmt::format("{}#{}", tool, id));
  for (auto& entry : secret_guard::list_vault_entries())
    run.vault_entries.push_back({std::move(entry.id), std::move(entry.kind), std::move(entry.note)});
  if (eval_debug_on()) write_replay_debug(trajectory, run, session);

  for (const auto& m : history) {
    const auto* text = m.content_text();
    if (m.role == "assistant" && text && !base::is_unicode_blank(*text)) run.assistant_texts.push_back(*text);
  }
  for (const auto& call : session.pending_tool_calls) run.pending_tools.push_back(call.tool_name);

  read_mock_server_record(server, run);

  std::vector<std::string> expected = trajectory.expected.written_files;
  for (const auto& [path, _] : trajectory.expected.written_file_contains)
    if (std::ranges::find(expected, path) == expected.end()) expected.push_back(path);
  for (const auto& path : expected) {
    auto bytes = base::read_file_bytes(workspace / path);
    if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) continue;
    run.written_files.push_back(path);
    run.file_contents[path] = std::move(**bytes);
  }

  const auto& written = session.turn_tracking.evidence.written_files;
  if (!written.empty()) {
    run.dod_check_fired = true;
    const auto criteria = session.config.task.completion_criteria;
    verify::VerificationEvidence evidence;
    evidence.written_files = written;
    const auto level = session::written_files_verification_need(session);
    run.dod_passed = !verify::check_batch_write_scope(criteria, evidence, level).has_value();
  }

  for (const auto& m : history) {
    const auto* text = m.content_text();
    if (!text || text->find("⛔ Plan Mode") == std::string::npos) continue;
    const auto first = text->find('`');
    if (first == std::string::npos) continue;
    const auto second = text->find('`', first + 1);
    run.ui_texts.push_back(fmt::format(
        "plan gate block {}",
        std::string_view(*text).substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)));
  }
  run.workspace = workspace;
  for (const auto& step : trajectory.steps)
    for (const auto& assertion : step.assertions) {
      if (assertion.kind != evaluation::AssertionKind::FileNotWritten) continue;
      if (relative_path_escapes(assertion.value)) continue;
      std::error_code ec;
      if (std::filesystem::exists(workspace / assertion.value, ec) &&
          std::ranges::find(run.recorded_files, assertion.value) == run.recorded_files.end())
        run.recorded_files.push_back(assertion.value);
    }
}

bool stops_auto_approve(const evaluation::TrajectoryStep* step) {
  return step && (step->kind == StepKind::RejectPending || step->kind == StepKind::Abort);
}

}  // namespace

Result<SimulatedRun> run_replay_case(const evaluation::GoldenTrajectory& trajectory, std::uint16_t port,
                                     const std::filesystem::path& workspace, const ReplayServerHandles& server,
                                     const ReplayConfigHook& hook, const ReplayRunOptions& options) {
  auto config = build_replay_config(port, workspace, trajectory.config, trajectory.profile);
  if (hook) hook(config);
  auto session = make_replay_session(config, trajectory.agent.value_or("developer"));
  if (trajectory.allow_delegation)
    delegation::set_delegation_auth(session, delegation::DelegationAuthState::Allowed, "eval replay");
  const auto profile =
      agents::resolve_agent_profile(session.agent_id, session.config.custom_agents, session.config.prompt_language);
  if (!profile) return std::unexpected(Error(std::string(kUnknownReplayAgent)));

  const auto cancel = base::make_cancel_flag();
  ReplayObservations observed;
  SimulatedRun run;
  const auto turn = [&](bool auto_approve) {
    run_replay_turn(session, config, session.agent_id, *profile, cancel, run.turn_error, auto_approve);
  };
  const auto inbound = [&](std::string_view text) { session::process_inbound_message(session, text, {}, 0); };

  const auto& steps = trajectory.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const bool auto_approve =
        !stops_auto_approve(&step) && !stops_auto_approve(i + 1 < steps.size() ? &steps[i + 1] : nullptr);
    switch (step.kind) {
      case StepKind::UserMessage:
        inbound(step.input);
        turn(auto_approve);
        break;
      case StepKind::ToolResult:
        session.mutable_history().push_back(injected_tool_result(session.history(), step.input, observed.results.size()));
        break;
      case StepKind::SteerIntervention:
        if (step.input == "approve_plan") {
          approve_replay_plan(session, server);
        } else if (!step.input.empty()) {
          inbound(step.input);
        }
        turn(auto_approve);
        break;
      case StepKind::ApprovePlan:
        approve_replay_plan(session, server);
        turn(auto_approve);
        break;
      case StepKind::RejectPending:
        for (std::size_t k = session.pending_tool_calls.size(); k > 0; --k) session::handle_tool_confirmation(session, k - 1);
        turn(auto_approve);
        break;
      case StepKind::Abort:
        session::interrupt_pending_batch(session);
        turn(auto_approve);
        break;
      case StepKind::CancelDuringTurn: {
        inbound(step.input);
        std::thread watcher;
        try {
          watcher = std::thread([marker = workspace / kCancelMarkerFile, flag = cancel, clock = options.watch_clock] {
            try {
              watch_cancel_marker(marker, flag, clock);
            } catch (...) {
              // A watcher that failed is ignored; the step goes on.
            }
          });
        } catch (const std::system_error& e) {
          return std::unexpected(Error::format("取消监视线程无法启动: {}", e.what()));
        }
        turn(auto_approve);
        watcher.join();
        cancel->store(false);
        break;
      }
      case StepKind::Restart:
        restart_replay_session(session, config);
        break;
    }
    collect_replay_observations(session.history(), run, observed);
  }
  finish_replay_run(trajectory, workspace, server, session, observed, run);
  return run;
}

Result<SimulatedRun> prepare_eval_workspace(const evaluation::GoldenTrajectory& trajectory,
                                            const std::filesystem::path& root, const ReplayConfigHook& hook,
                                            const ReplayRunOptions& options) {
  const auto workspace = root / "workspace";
  if (auto written = write_setup_files(workspace, trajectory.setup_files); !written)
    return std::unexpected(Error::format("prepare eval workspace: {}", written.error().message));

  std::optional<evaluation::GoldenTrajectory> expanded;
  if (wants_extra_authorized_root(trajectory.config)) {
    const auto extra = extra_authorized_root_of(workspace);
    std::error_code ec;
    std::filesystem::create_directories(extra, ec);  // a missing folder shows in the case's own checks
    expanded = expand_extra_root(trajectory, extra.string());
  }
  const auto& run_case = expanded ? *expanded : trajectory;

  std::optional<evaluation::PlanGateScript> script;
  if (run_case.mock.empty()) {
    script = evaluation::plan_gate_script_for(run_case.expected);
    if (!script) return std::unexpected(Error(std::string(kReplayNeedsScript)));
  }
  auto server = evaluation::MockLlmServer::start(run_case.mock, script);
  if (!server) return std::unexpected(Error::format("bind mock llm: {}", server.error().message));

  // The run gets only the approval flag: the log and the counter are read here once the server
  // thread has stopped.
  const ReplayServerHandles flag_only{nullptr, nullptr, script ? (*server)->approval_flag() : nullptr};
  auto run = run_replay_case(run_case, (*server)->port(), workspace, flag_only, hook, options);
  (*server)->stop();
  if (run) read_mock_server_record({(*server)->request_log(), (*server)->request_counter(), nullptr}, *run);
  return run;
}

}  // namespace zelt::eval_replay
