// The inbox owner lock: at most one process of the agent owns the durable inbox of incoming
// messages; the others fall back to the older queue.
#pragma once

namespace zelt::core {

// Takes `ai/inbox/.owner.lock` in the data directory without waiting and keeps it until the
// process ends. True when this process holds it (also when it already did). When another
// process holds it, or the folder or file cannot be made, logs a warning under
// "inbox.owner_busy" and gives false. Never fails otherwise. Any thread.
bool take_inbox_owner_lock();

// Lets go of the lock this process holds (nothing when it holds none), for a process that is
// about to start the background server: the server then takes the lock itself and keeps the
// durable inbox for its whole life. Any thread.
void release_inbox_owner_lock();

}  // namespace zelt::core
