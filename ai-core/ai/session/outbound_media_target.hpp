// The outbound media target: the remote source the current thread runs a turn for, so media a
// tool generates during the turn is queued for that source's chat. One slot per thread, empty at
// thread start, visible only to its thread. It carries the runtime generation it was set under;
// a slot of another runtime reads as empty, so a runtime replaced in the process never receives
// media meant for its predecessor's chats.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

// Stores `source` with `runtime`'s generation in this thread's slot; nothing empties the slot.
void set_outbound_media_target(std::optional<std::string_view> source, const RemoteRuntime& runtime);

// Empties this thread's slot only when it holds exactly `source` under `runtime`'s generation, so
// a turn that ends never clears what a later turn on the thread has set.
void clear_outbound_media_target_if(std::string_view source, const RemoteRuntime& runtime);

// This thread's source, when the slot is filled under `runtime`'s generation.
std::optional<std::string> outbound_media_target_of(const RemoteRuntime& runtime);

// The same against the installed runtime; nothing, without making one, before any is installed.
std::optional<std::string> current_outbound_media_target();

}  // namespace zelt::session
