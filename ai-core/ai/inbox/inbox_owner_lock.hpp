// The inbox owner lock: at most one process of the agent per data directory owns the folder of
// the durable inbox ("ai/inbox") and so has the durable inbox installed; the others fall back to
// their older in-memory queues. The registry of open inboxes (inbox_registry.hpp) opens every
// store in the folder this installs.
#pragma once

#include <filesystem>
#include <optional>

namespace zelt::inbox {

// Takes "ai/inbox/.owner.lock" of the data directory without waiting and keeps it open and
// locked until the process ends, then installs the durable inbox with that folder. True when it
// is installed (also when it already was: nothing is touched then). WARN under "inbox.owner_busy"
// and false when the folder cannot be made ("创建 inbox 目录失败: {}"), the lock file cannot be
// opened ("打开 owner 锁失败: {}"), or another handle holds it ("另一个进程已持有 inbox owner 锁
// （{}）；本进程回退旧队列"). Any thread.
bool take_inbox_owner_lock();

// Lets go of the lock and uninstalls the durable inbox, dropping every open store (their journals
// stay), for a process that is about to start the background server, which then takes the lock
// itself: this process writes no journal from here on. Nothing when none is held. Any thread.
void release_inbox_owner_lock();

// Whether the durable inbox is installed in this process. Any thread.
bool durable_inbox_installed();
// The folder the durable inbox was installed with; none when it is not installed. Any thread.
std::optional<std::filesystem::path> installed_inbox_folder();

}  // namespace zelt::inbox
