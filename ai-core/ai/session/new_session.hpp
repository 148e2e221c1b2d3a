// Building a session: `new_session` makes the whole record from a configuration (limits floored,
// empty conversation, the usage ledger loaded and rolled over, a fresh task-board handle) and
// publishes the process-wide inbox and correction settings; `open_ide_session` is the IDE
// connection's entry, which loads the configuration itself, trusts tool categories and drops a
// project root that no longer names a folder. Also the small session upkeep operations that go
// with construction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "base/time.hpp"

namespace zelt::session {

struct Session;

class SessionServices;
struct RemoteRuntime;

// Where construction reads from; tests give their own ledger file, clock and services.
struct SessionSources {
  provider::UsageLedgerFile usage_file;
  // Stamps the task-board handle.
  base::WallClock clock = base::system_wall_clock();
  // Installed as the session's services (and used by open_ide_session to load and save the
  // configuration); the built-in ones when empty.
  std::shared_ptr<SessionServices> services;
};

// The session of `config`, in this order: the inbox and correction settings published; agent
// "assistant", no conversation; an empty conversation record, the conversation index as the
// cached conversation list and the usage ledger of `usage.json`
// (missing or unreadable: zeros; daily counters zeroed on a new day, monthly ones in a new month);
// a task-board handle stamped now; the reflexion limits and the delegation budget floored (counts
// at 1, the back-off base at 100 ms). Reads files, starts no thread, never fails. Any thread.
Session new_session(config::AiConfig config, const SessionSources& sources = {});

// The IDE connection's session: the configuration through the services' loader (the installed
// process-wide provider, else `config.json`), `new_session`, `ide_session` set, the automatic
// tool-category trust applied, and a `project_root` that names no existing folder dropped with
// WARN "项目根已失效，已清除: {}" (ai.config) and the configuration saved.
Session open_ide_session(const SessionSources& sources = {});

// When `config` has a project root: unsets it and saves the configuration through `services`
// (the process-wide saver by default); a failed save is logged as WARN "清除 project_root 后保存失败:
// {}" (ai.config) and otherwise ignored.
void clear_project_root(config::AiConfig& config, SessionServices& services);

// Clears the trusted tool categories, then trusts "Read" when `task.auto_trust_read_tools` is set
// and "Write" when `task.auto_trust_developer_write` is set and the agent is exactly "developer"
// (INFO "developer Agent 已自动信任 Write 类别", ai.session).
void auto_trust_write_for_developer_agent(Session& session);

// Drops the stashed assistant message, its text and its pending calls.
void discard_stashed_batch(Session& session);

// Sets the last-use time of the pooled session `key` of `runtime` to `now` (Unix seconds); a key
// without an entry changes nothing. Takes the pool lock, then the entry's. Any thread.
void touch_session_activity(RemoteRuntime& runtime, std::string_view key, std::int64_t now);
// The same on the process's runtime, now.
void touch_session_activity(std::string_view key);

}  // namespace zelt::session
