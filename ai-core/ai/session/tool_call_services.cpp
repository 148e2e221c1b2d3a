#include "ai/session/tool_call_services.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/turn_journal.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

std::mutex g_mu;
std::shared_ptr<const ToolCallServices> g_services =  // guarded by g_mu
    std::make_shared<const ToolCallServices>();

}  // namespace

void install_tool_call_services(ToolCallServices services) {
  auto next = std::make_shared<const ToolCallServices>(std::move(services));
  std::lock_guard lock(g_mu);
  g_services = std::move(next);
}

void update_tool_call_services(const std::function<void(ToolCallServices&)>& change) {
  std::lock_guard lock(g_mu);
  auto next = std::make_shared<ToolCallServices>(*g_services);
  change(*next);
  g_services = std::move(next);
}

std::shared_ptr<const ToolCallServices> tool_call_services() {
  std::lock_guard lock(g_mu);
  return g_services;
}

std::string tool_unavailable_text(std::string_view tool_name) {
  return fmt::format("工具 `{}` 在此构建中不可用", tool_name);
}

ToolBatchResult run_round_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                     const ToolRoundContext& context) {
  ToolBatchContext batch;
  batch.turn_context = context.turn_context;
  batch.hooks.cancel = context.cancel;
  if (context.sink && *context.sink) {
    // The watchdog's thread may report after the round: the status line keeps its own copy.
    batch.hooks.status = [sink = *context.sink](std::string line) { emit_turn_status(sink, std::move(line)); };
  }
  batch.hooks.watchdog_slot = session.pending_confirm_slot;
  batch.hooks.prompt_sink = session.watchdog_prompt_sink;
  batch.hooks.per_round = [&session] {
    if (session.command_poll_sink) session.command_poll_sink();
  };
  return execute_tool_batch(session, calls, batch);
}

void install_round_tool_batch() {
  update_tool_call_services([](ToolCallServices& services) { services.execute_tool_batch = run_round_tool_batch; });
}

ToolBatchResult unavailable_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                       const ToolRoundContext&) {
  ToolBatchResult result;
  result.stats.total = calls.size();
  result.stats.run = calls.size();
  auto& history = session.mutable_history();
  for (const auto& call : calls) {
    auto text = tool_unavailable_text(call.function.name);
    chat::ChatMessage message = chat::text_message("tool", text);
    message.tool_call_id = call.id;
    message.name = call.function.name;
    history.push_back(message);
    result.tool_messages.push_back(std::move(message));
    journal_tool_outcome(session, call.id, call.function.name, nlohmann::json::object(), text, "error");
  }
  return result;
}

}  // namespace zelt::session
