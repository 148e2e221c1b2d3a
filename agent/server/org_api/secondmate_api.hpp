// The serving side of the secondmate protocol, under /api/org/secondmate/: another agent hands
// this server a read-only report job about a work item, polls it until it ends and may cancel it.
// Jobs live in an in-memory table (lost when the process ends); each accepted job runs on an
// operating-system thread of its own (secondmate_worker.hpp). Success replies are plain records,
// failures one English `error` text.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/router.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::org_api {

// One job of the table.
struct SecondmateJobEntry {
  agent_org::SecondmateJobRequest request;  // the body as accepted
  agent_org::SecondmateJobStatus status;    // replies carry a copy
  std::chrono::steady_clock::time_point started;  // drives the pruning after 24 hours
  base::CancelFlag cancel;                        // set by the cancel route, read by the worker
};

// The job table: held only for lookups and status writes, never while files are read or the
// model is waited for.
struct SecondmateJobTable {
  std::mutex mu;
  std::map<std::string, SecondmateJobEntry, std::less<>> jobs;  // guarded by mu, by job id
};

using SecondmateWorkspaces = std::map<std::string, std::filesystem::path, std::less<>>;

struct SecondmateApiState;
// Starts the worker of one accepted job without waiting for it; throws std::system_error when
// the operating system refuses the thread.
using SecondmateWorkerStart =
    std::function<void(const SecondmateApiState& state, std::string job_id, base::CancelFlag cancel)>;
// The built-in start: `run_secondmate_job` on a detached thread of its own.
void start_secondmate_worker_thread(const SecondmateApiState& state, std::string job_id, base::CancelFlag cancel);

// The state the four handlers share; each worker gets a copy. Token and workspaces never change
// after start-up and are read without a lock.
struct SecondmateApiState {
  std::string token;  // `ZELT_AGENT_SECONDMATE_TOKEN` as read at start; the check trims it
  std::shared_ptr<const SecondmateWorkspaces> workspaces = std::make_shared<const SecondmateWorkspaces>();
  std::shared_ptr<SecondmateJobTable> jobs = std::make_shared<SecondmateJobTable>();
  SecondmateWorkerStart start_worker = start_secondmate_worker_thread;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The workspace table of `ZELT_AGENT_SECONDMATE_WORKSPACES`: comma-separated "key=path" entries,
// each side trimmed, entries without "=" or with an empty side skipped, a later key replacing an
// earlier one; then "project" → `project_root` when no entry named "project" and a root is given.
// Paths are not tested here.
SecondmateWorkspaces parse_secondmate_workspaces(std::string_view value,
                                                 const std::optional<std::filesystem::path>& project_root);

// The state of a starting server: the token as given, the table from the environment variable
// and the configured project root of the current configuration, an empty job table.
SecondmateApiState secondmate_api_state_at_start(std::string token);

// Whether the request may use the secondmate routes: with a token (trimmed) configured, the
// bearer token must equal it byte for byte; without one, only loopback peers pass.
bool check_secondmate_access(const SecondmateApiState& state, const server::Request& request);

// The first check the job fails, as the text of its 400 reply; nothing when it passes.
std::optional<std::string> validate_secondmate_job(const agent_org::SecondmateJobRequest& request,
                                                   const SecondmateApiState& state);

// GET health, POST jobs (body at most 262,144 bytes), GET jobs/:job_id, POST jobs/:job_id/cancel.
server::Router secondmate_api_router(SecondmateApiState state);

}  // namespace zelt::org_api
