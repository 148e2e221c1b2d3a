#include "ai/session/tool_call_services.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "ai/conversation/turn_journal.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

std::mutex g_mu;
std::shared_ptr<const ToolCallServices> g_services =  // guarded by g_mu
    std::make_shared<const ToolCallServices>();

// The error line of a call this build could not run; nothing is written outside a turn.
void journal_unavailable(const Session& session, const chat::ToolCall& call, std::uint32_t round,
                         const std::string& text) {
  if (session.conversation_id.empty() || session.turn_id.empty()) return;
  conversation::LedgerEntry entry;
  entry.ts = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  entry.conversation_id = session.conversation_id;
  entry.turn_id = session.turn_id;
  entry.turn_seq = session.turn_seq;
  entry.round = round;
  entry.kind = conversation::JournalKind::ToolError;
  entry.call_id = call.id;
  entry.tool = call.function.name;
  entry.status = "error";
  entry.error = text;
  if (auto written = conversation::append_turn_journal(entry); !written) {
    log::warn("ai.journal", fmt::format("写入回合账本失败: {}", written.error().message));
  }
}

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

ToolBatchResult unavailable_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                       const ToolRoundContext& context) {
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
    journal_unavailable(session, call, context.round, text);
  }
  return result;
}

}  // namespace zelt::session
