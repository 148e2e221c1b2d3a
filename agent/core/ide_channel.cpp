#include "agent/core/ide_channel.hpp"

#include <shared_mutex>

#include "base/uuid.hpp"

namespace zelt::core {

Result<WsEnvelope> parse_ws_envelope(std::string_view text) { return record::from_text<WsEnvelope>(text); }

std::string ws_envelope_text(const WsEnvelope& envelope) { return record::to_text_compact(envelope); }

const std::vector<std::string>& server_capabilities() {
  static const std::vector<std::string> capabilities{"stream", "tools", "attachments", "orchestrator"};
  return capabilities;
}

WsEnvelope session_ready_frame(std::string_view session_id, std::string_view agent_version) {
  nlohmann::json payload = nlohmann::json::object();
  payload["session_id"] = session_id;
  payload["agent_version"] = agent_version;
  payload["capabilities"] = server_capabilities();
  return WsEnvelope{.type = "session.ready", .id = std::nullopt, .ts = std::nullopt, .payload = std::move(payload)};
}

WsEnvelope chat_error_frame(std::optional<std::string> id, std::string_view code, std::string_view message) {
  nlohmann::json payload = nlohmann::json::object();
  payload["code"] = code;
  payload["message"] = message;
  return WsEnvelope{.type = "chat.error", .id = std::move(id), .ts = std::nullopt, .payload = std::move(payload)};
}

WsEnvelope chat_status_frame(std::string job_id, std::string_view message) {
  return WsEnvelope{.type = "chat.status", .id = std::move(job_id), .ts = std::nullopt, .payload = {{"message", message}}};
}

WsEnvelope chat_delta_frame(std::string job_id, std::string_view text, bool reasoning) {
  return WsEnvelope{.type = "chat.delta",
                    .id = std::move(job_id),
                    .ts = std::nullopt,
                    .payload = {{"text", text}, {"stream", true}, {"reasoning", reasoning}}};
}

WsEnvelope tool_confirm_request_frame(std::string request_id, std::string_view name, nlohmann::json args,
                                      std::string_view summary, std::uint32_t trust_uses) {
  return WsEnvelope{.type = "tool.confirm_request",
                    .id = std::move(request_id),
                    .ts = std::nullopt,
                    .payload = {{"name", name}, {"args", std::move(args)}, {"summary", summary}, {"trust_uses", trust_uses}}};
}

WsEnvelope tool_invoke_frame(std::string_view name, nlohmann::json args, bool needs_confirmation) {
  return WsEnvelope{.type = "tool.invoke",
                    .id = "tool-" + base::uuid_v4(),
                    .ts = std::nullopt,
                    .payload = {{"name", name},
                                {"args", std::move(args)},
                                {"needs_confirmation", needs_confirmation},
                                {"risk", needs_confirmation ? "medium" : "low"}}};
}

IdeOutboundQueue::IdeOutboundQueue(std::function<void()> wake, std::size_t capacity)
    : capacity_(capacity), wake_(std::move(wake)) {}

Result<void> IdeOutboundQueue::offer(WsEnvelope envelope) {
  {
    std::lock_guard lock(mu_);
    if (channel_.is_closed()) return std::unexpected(Error("channel closed"));
    if (channel_.size() >= capacity_) return std::unexpected(Error("no available capacity"));
    if (!channel_.send(std::move(envelope))) return std::unexpected(Error("channel closed"));
  }
  if (wake_) wake_();
  return {};
}

std::optional<WsEnvelope> IdeOutboundQueue::try_take() {
  auto next = channel_.try_receive();
  if (!next) return std::nullopt;
  return std::move(*next);
}

void IdeOutboundQueue::close() {
  std::lock_guard lock(mu_);
  channel_.close();
  while (channel_.try_receive()) {
  }
}

bool IdeOutboundQueue::is_closed() const { return channel_.is_closed(); }

namespace {

// Puts a fresh slot under `id` into `table` (under `mu`), replacing an older one.
template <class T>
std::future<T> register_slot(std::mutex& mu, std::map<std::string, std::promise<T>>& table, const std::string& id) {
  std::promise<T> slot;
  auto future = slot.get_future();
  std::lock_guard lock(mu);
  table[id] = std::move(slot);
  return future;
}

// Takes the slot under `id` out of `table` (under `mu`) and completes it outside the lock.
template <class T>
bool complete(std::mutex& mu, std::map<std::string, std::promise<T>>& table, const std::string& id, T value) {
  std::promise<T> slot;
  {
    std::lock_guard lock(mu);
    const auto found = table.find(id);
    if (found == table.end()) return false;
    slot = std::move(found->second);
    table.erase(found);
  }
  slot.set_value(std::move(value));
  return true;
}

}  // namespace

std::future<IdeToolOutcome> IdePendingCalls::wait_tool_result(const std::string& id) {
  return register_slot(mu_, tool_waiters_, id);
}

std::future<ConfirmDecision> IdePendingCalls::wait_confirm(const std::string& id) {
  return register_slot(mu_, confirm_waiters_, id);
}

bool IdePendingCalls::deliver_tool_result(const std::string& id, IdeToolOutcome outcome) {
  return complete(mu_, tool_waiters_, id, std::move(outcome));
}

bool IdePendingCalls::complete_confirm(const std::string& id, ConfirmDecision decision) {
  return complete(mu_, confirm_waiters_, id, decision);
}

std::size_t IdePendingCalls::waiting_tool_calls() const {
  std::lock_guard lock(mu_);
  return tool_waiters_.size();
}

std::size_t IdePendingCalls::waiting_confirms() const {
  std::lock_guard lock(mu_);
  return confirm_waiters_.size();
}

namespace {
// A reader-writer lock: every IDE tool call reads the list, only "state.push" and the end of a
// chat run write it.
std::shared_mutex capabilities_mu;
std::vector<std::string> current_capabilities;  // guarded by capabilities_mu
}  // namespace

void set_ide_capabilities(std::vector<std::string> capabilities) {
  std::unique_lock lock(capabilities_mu);
  current_capabilities = std::move(capabilities);
}

std::vector<std::string> ide_capabilities() {
  std::shared_lock lock(capabilities_mu);
  return current_capabilities;
}

IdeToolOutcome tool_outcome(const ToolResult& result) {
  if (result.ok) return result.output.value_or("");
  return std::unexpected(result.error.value_or("tool failed"));
}

}  // namespace zelt::core
