// The IDE tool bridge: while an IDE chat run is on, the tool calls of that run's session that the
// IDE can take go to the IDE as "tool.invoke" frames and the calling thread waits for the matching
// "tool.result"; the session's working state goes to the IDE as "workflow.update" frames.
//
// The chat runner makes one bridge per run from its connection's outbound queue and pending-call
// table, installs it on the session's thread when the turn starts and uninstalls it there when the
// turn ends. Only that session's calls go to the IDE: the bridge is the session thread's IDE route
// (tools::IdeRoute), which the threads running the session's tools install as well; calls made on
// a thread without a route (another session, a task, a remote chat) run locally.
//
// Thread-safety: every function may be called on any thread except that ide_execute_tool and
// ide_invoke_tool block the caller for up to 120 s and so must never run on a network thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/core/ide_channel.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"

namespace zelt::core {

// The clock of the tool-call deadline; the steady clock unless a test gives its own.
using IdeBridgeClock = std::function<std::chrono::steady_clock::time_point()>;

// How long a tool call waits for the IDE's answer, counted from when its frame was queued.
inline constexpr std::chrono::seconds kIdeToolTimeout{120};

// One chat run's way to its IDE: the connection's outbound queue and pending-call table, both
// owned by the connection and shared with it. Shared by reference counting between the run, the
// thread slots and the process slot; immutable after construction.
class IdeBridge final : public tools::IdeRoute {
 public:
  IdeBridge(std::shared_ptr<IdeOutboundQueue> outbound, std::shared_ptr<IdePendingCalls> pending,
            IdeBridgeClock clock = {});

  IdeOutboundQueue& outbound() const { return *outbound_; }
  IdePendingCalls& pending() const { return *pending_; }
  std::chrono::steady_clock::time_point now() const;

 private:
  std::shared_ptr<IdeOutboundQueue> outbound_;
  std::shared_ptr<IdePendingCalls> pending_;
  IdeBridgeClock clock_;
};

// Makes `bridge` (not null) current for the calling thread and for the process (the bridge
// installed last) and registers the IDE tool executor with the tool dispatcher.
void install_ide_bridge(std::shared_ptr<IdeBridge> bridge);

// Ends the calling thread's bridge. When that very bridge (identity) is also the process's, the
// process slot is emptied, the IDE capability list reset and the IDE tool executor cleared; a
// bridge installed since by another run stays with all of that. Nothing on a thread without one.
// Waits for IDE tool calls in progress when it clears the executor.
void uninstall_ide_bridge();

// The calling thread's bridge; null when it has none.
std::shared_ptr<IdeBridge> thread_ide_bridge();

// The bridge installed last and not uninstalled since; null when none.
std::shared_ptr<IdeBridge> process_ide_bridge();

// The IDE capability list is kept with the connection's frames (set_ide_capabilities and
// ide_capabilities in ide_channel.hpp): each "state.push" replaces it, and uninstall_ide_bridge
// resets it together with the process slot. Empty counts as "the IDE declared nothing".

// The IDE capability that covers tool `name` (exact, case-sensitive): "tabs", "document_read",
// "document_write", "shell", "terminal", "notebook" (also every "notebook_…" name) or
// "extensions"; none for every other name.
std::optional<std::string_view> ide_capability_for_tool(std::string_view name);

// Whether the IDE may take tool `name` (legacy names normalised first): only ordinary catalogue
// tools (tool_risk_level 1); then every one of them while the capability list is empty, else
// those the list names themselves or whose capability it names.
bool ide_tool_supported(std::string_view name);

// Whether the IDE is told that the call needs the user's confirmation: a catalogue tool that asks
// for confirmation or writes or runs shell commands, every custom tool, and for unknown names
// exactly run_shell_command, terminal_command, bg_shell and write_file.
bool ide_tool_needs_confirmation(std::string_view name);

// Sends one "tool.invoke" for `name` with `args` under a fresh "tool-…" id through `bridge` and
// waits on the calling thread for the answer: the IDE's text (its output, or its error text when
// it reports a failure, "tool failed" when it gives none), or an error text: "IDE 出站队列满或已断开: …"
// at once when the queue refuses the frame, "IDE 未响应工具结果" when the pending entry is
// discarded without an answer, "工具执行超时（120s）" after kIdeToolTimeout by the bridge's clock.
// However it ends, the call's pending entry is gone afterwards, so a late "tool.result" is dropped.
std::expected<std::string, std::string> ide_invoke_tool(const IdeBridge& bridge, std::string_view name,
                                                        const nlohmann::json& args);

// The IDE tool executor: NotHandled when ide_tool_supported is false or the calling thread has no
// bridge (it runs locally); otherwise ide_invoke_tool through the thread's bridge, its text as
// Output and its error text as Failure. Blocks like ide_invoke_tool.
tools::IdeToolOutcome ide_execute_tool(std::string_view name, const nlohmann::json& args);

// Makes send_ide_workflow_update the process-wide IDE sync sink (session::install_ide_sync_sink),
// replacing the one set before. Each new connection calls it; it stays after the connection ends
// and then finds no bridge.
void register_ide_workflow_hook();

// Offers one "workflow.update" frame {kind, snapshot} (no id; `snapshot` left out when none) to the
// calling thread's bridge, else the process's; without a bridge, or when the queue refuses the
// frame, nothing happens. Never waits, never fails.
void send_ide_workflow_update(std::string_view kind, const std::optional<nlohmann::json>& snapshot);

}  // namespace zelt::core
