// The process-wide IDE sync point: the IDE connection installs one sink, through which the
// session's working state (task board, plan, background agents, workflow graph) reaches the IDE
// as "workflow.update" messages; without a sink the values are dropped. One lock; any thread.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::session {

// Receives a kind ("task_board", "execution_plan", "bg_agents", "workflow_dag") and its snapshot.
// Called under the sync point's lock: it must not publish again.
using IdeSyncSink = std::function<void(std::string_view kind, const nlohmann::json& snapshot)>;

// Installs the sink of the latest IDE connection (replacing an older one); an empty sink removes it.
void install_ide_sync_sink(IdeSyncSink sink);

// Hands `kind` and `snapshot` to the installed sink; nothing without one.
void publish_ide_sync_state(std::string_view kind, const nlohmann::json& snapshot);

}  // namespace zelt::session
