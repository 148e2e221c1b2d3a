#include "agent/core/ide_bridge/ide_bridge.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/session/ide_sync.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::core {
namespace {

// Between two looks at the clock the wait for an answer lasts at most this long, so an injected
// clock that jumps past the deadline ends the wait promptly.
constexpr std::chrono::milliseconds kWaitStep{250};

struct ProcessSlot {
  std::shared_mutex mu;
  std::shared_ptr<IdeBridge> bridge;  // guarded by mu
};

ProcessSlot& process_slot() {
  // Never destroyed: tool threads may still look while the process exits.
  static auto* slot = new ProcessSlot();
  return *slot;
}

// The executor registered with the tool dispatcher. It holds nothing: the bridge is found at call
// time on the calling thread.
class BridgeExecutor final : public tools::IdeToolExecutor {
 public:
  tools::IdeToolOutcome invoke(std::string_view tool_name, const nlohmann::json& arguments) override {
    return ide_execute_tool(tool_name, arguments);
  }
};

struct CapabilityRow {
  std::string_view capability;
  std::initializer_list<std::string_view> tools;
};

const std::array<CapabilityRow, 7>& capability_table() {
  static const std::array<CapabilityRow, 7> table = {{
      {"tabs",
       {"open_file", "close_tab", "switch_tab", "new_tab", "open_project", "save_document", "save_document_as",
        "set_view_mode", "set_word_wrap", "print_document", "toggle_console", "reload_document"}},
      {"document_read",
       {"read_file", "read_files_batch", "read_image_file", "list_directory", "search_files", "search_in_files"}},
      {"document_write", {"write_file"}},
      {"shell", {"run_shell_command", "bg_shell", "check_bg_shell", "list_bg_shells"}},
      {"terminal", {"terminal_command"}},
      {"notebook", {"new_notebook"}},
      {"extensions", {"invoke_extension"}},
  }};
  return table;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes the call's entry from the pending-call table however the call ends: completing the slot
// takes it out of the table, and nobody reads this completion any more.
class PendingEntry {
 public:
  PendingEntry(IdePendingCalls& pending, std::string id) : pending_(pending), id_(std::move(id)) {}
  ~PendingEntry() { (void)pending_.deliver_tool_result(id_, std::unexpected(std::string())); }
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;

 private:
  IdePendingCalls& pending_;
  std::string id_;
};

// Nothing when `payload` can be written as a frame; otherwise the writer's message (text that is
// not UTF-8). Checked before a frame is queued, so the connection's writer never meets it.
std::optional<std::string> unwritable(const nlohmann::json& payload) {
  try {
    (void)payload.dump();
    return std::nullopt;
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
}
}  // namespace

IdeBridge::IdeBridge(std::shared_ptr<IdeOutboundQueue> outbound, std::shared_ptr<IdePendingCalls> pending,
                     IdeBridgeClock clock)
    : outbound_(std::move(outbound)), pending_(std::move(pending)), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point IdeBridge::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void install_ide_bridge(std::shared_ptr<IdeBridge> bridge) {
  tools::enter_ide_route(bridge);
  std::shared_ptr<IdeBridge> previous;
  {
    std::unique_lock lock(process_slot().mu);
    previous = std::exchange(process_slot().bridge, std::move(bridge));
  }
  tools::register_ide_tool_executor(std::make_shared<BridgeExecutor>());
}

void uninstall_ide_bridge() {
  tools::IdeRouteHandle own = tools::enter_ide_route(nullptr);
  if (!own) return;
  bool emptied = false;
  {
    std::unique_lock lock(process_slot().mu);
    if (process_slot().bridge.get() == own.get()) {
      process_slot().bridge.reset();
      emptied = true;
    }
  }
  // Taken only after the process slot's lock is released: no two of these locks are held at once.
  if (!emptied) return;
  set_ide_capabilities({});
  tools::clear_ide_tool_executor();
}

std::shared_ptr<IdeBridge> thread_ide_bridge() {
  return std::dynamic_pointer_cast<IdeBridge>(tools::current_ide_route());
}

std::shared_ptr<IdeBridge> process_ide_bridge() {
  std::shared_lock lock(process_slot().mu);
  return process_slot().bridge;
}

std::optional<std::string_view> ide_capability_for_tool(std::string_view name) {
  for (const auto& row : capability_table()) {
    if (std::find(row.tools.begin(), row.tools.end(), name) != row.tools.end()) return row.capability;
  }
  if (name.starts_with("notebook_")) return "notebook";
  return std::nullopt;
}

bool ide_tool_supported(std::string_view name) {
  const std::string_view tool = tools::normalize_legacy_tool_name(name);
  if (tools::tool_risk_level(tool) != 1) return false;
  const std::vector<std::string> declared = ide_capabilities();
  if (declared.empty() || contains(declared, tool)) return true;
  const auto capability = ide_capability_for_tool(tool);
  return capability && contains(declared, *capability);
}

bool ide_tool_needs_confirmation(std::string_view name) {
  const auto def = tools::lookup_tool_def(name);
  if (!def) {
    constexpr std::array<std::string_view, 4> kConfirmedUnknown = {"run_shell_command", "terminal_command",
                                                                   "bg_shell", "write_file"};
    return std::find(kConfirmedUnknown.begin(), kConfirmedUnknown.end(), name) != kConfirmedUnknown.end();
  }
  const tools::ToolDef* builtin = def->builtin();
  if (!builtin) return true;
  return builtin->confirm || builtin->kind == tools::ToolKind::Write || builtin->kind == tools::ToolKind::Shell;
}

std::expected<std::string, std::string> ide_invoke_tool(const IdeBridge& bridge, std::string_view name,
                                                        const nlohmann::json& args) {
  WsEnvelope frame = tool_invoke_frame(name, args, ide_tool_needs_confirmation(name));
  if (auto refused = unwritable(frame.payload)) return std::unexpected(std::move(*refused));
  const std::string id = *frame.id;
  std::future<IdeToolOutcome> reply = bridge.pending().wait_tool_result(id);
  const PendingEntry entry(bridge.pending(), id);

  if (auto offered = bridge.outbound().offer(std::move(frame)); !offered)
    return std::unexpected(fmt::format("IDE 出站队列满或已断开: {}", offered.error().message));

  const auto deadline = bridge.now() + kIdeToolTimeout;
  for (;;) {
    const auto now = bridge.now();
    if (now >= deadline) return std::unexpected(std::string("工具执行超时（120s）"));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (reply.wait_for(std::min<std::chrono::milliseconds>(left, kWaitStep)) == std::future_status::ready) break;
  }
  try {
    // The IDE's own failure reaches the session as the tool's text, not as an error of the call.
    IdeToolOutcome answer = reply.get();
    return answer ? std::move(*answer) : std::move(answer.error());
  } catch (const std::future_error&) {
    return std::unexpected(std::string("IDE 未响应工具结果"));
  }
}

tools::IdeToolOutcome ide_execute_tool(std::string_view name, const nlohmann::json& args) {
  const std::string_view tool = tools::normalize_legacy_tool_name(name);
  if (!ide_tool_supported(tool)) return tools::IdeToolOutcome::not_handled();
  // Only the thread's own bridge: a thread of another session has none and runs the tool locally.
  const std::shared_ptr<IdeBridge> bridge = thread_ide_bridge();
  if (!bridge) return tools::IdeToolOutcome::not_handled();
  auto answer = ide_invoke_tool(*bridge, tool, args);
  if (!answer) return tools::IdeToolOutcome::failure(std::move(answer.error()));
  return tools::IdeToolOutcome::output(std::move(*answer));
}

void register_ide_workflow_hook() {
  session::install_ide_sync_sink(
      [](std::string_view kind, const nlohmann::json& snapshot) { send_ide_workflow_update(kind, snapshot); });
}

void send_ide_workflow_update(std::string_view kind, const std::optional<nlohmann::json>& snapshot) {
  std::shared_ptr<IdeBridge> bridge = thread_ide_bridge();
  if (!bridge) bridge = process_ide_bridge();
  if (!bridge) return;
  nlohmann::json payload = {{"kind", kind}};
  if (snapshot) payload["snapshot"] = *snapshot;
  if (unwritable(payload)) return;
  (void)bridge->outbound().offer(
      WsEnvelope{.type = "workflow.update", .id = std::nullopt, .ts = std::nullopt, .payload = std::move(payload)});
}

}  // namespace zelt::core
