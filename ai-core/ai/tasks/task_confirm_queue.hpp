// The queue of tool calls that unattended task runs may not make alone: `pending_confirms.jsonl`
// in the `tasks` folder of the `ai` folder, one `PendingTaskToolConfirm` line per waiting call in
// the order queued. A person approves a call (it is taken out and run), dismisses it, or a later
// run of its task ends and clears the task's entries. Every agent process on the data directory
// shares the file; every change holds the task-store lock (`lock_tasks_store`) from its read to its
// write, so two processes never both take one entry or both queue one call. The readers that take
// no lock may meet a file being replaced; the replacement is whole (an atomic write), and a line
// that does not read is skipped by every reader and dropped by the next rewrite.
//
// An entry is live while its `expires_at` is 0 or less or still ahead of now; an expired entry
// cannot be taken, stamped or matched as a duplicate, and stays in the file until a rewrite.
//
// Failures are silent, as the callers need: queueing still answers an id, taking answers none,
// stamping and dismissing answer false. The one message is the WARN of a failed encryption. The
// locking operations block (never on a network thread) and must not be called while the caller
// holds the task-store lock itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

// Who may approve a queued call and for how long it waits.
struct ConfirmRouting {
  std::vector<std::string> approval_sources;  // chat-channel identities whose approval counts
  std::string origin;                         // "policy_denied" or "queue_high_risk"
  std::int64_t ttl_secs = 0;                  // 0 or less: the entry never expires
  std::optional<std::string> session_org_id;
};

// `ai/tasks/pending_confirms.jsonl` in the data directory.
std::filesystem::path pending_confirms_path();

// The tool catalogue's consolidated name of a tool, so that aliases of one tool hash as one call.
// The catalogue sits above this library: the program installs it at start-up; until then a name
// hashes as given. Any thread.
using ConfirmToolNameCanonicaliser = std::function<std::string(std::string_view tool_name)>;
void install_confirm_tool_name_canonicaliser(ConfirmToolNameCanonicaliser canonicaliser);

// Whether `entry` may still be approved at `now` (Unix seconds).
bool pending_confirm_is_live(const PendingTaskToolConfirm& entry, std::int64_t now);

// SHA-256 (lower-case hex) of the canonical tool name, one zero byte and the compact JSON text of
// `args` (no text when `args` cannot be written as JSON): what makes two calls "the same call".
std::string pending_confirm_args_hash(std::string_view tool_name, const nlohmann::json& args);

// Queues a held-back call under a new v4 id, `args_enc` the encrypted compact arguments (left out,
// with a WARN under "ai.tasks", when the encryption fails). When a live entry of the same task and
// `args_hash` already waits, nothing is added and its id is the answer. The line is appended
// through the log's redaction, so secrets in `args` are masked in the file. Returns the new id also
// when nothing could be stored (no line, no lock, no append). Blocks on the task-store lock.
std::string enqueue_pending_confirm(std::string_view task_id, std::string_view task_name, std::string_view tool_name,
                                    const nlohmann::json& args, std::string_view summary,
                                    std::optional<std::string> workspace, const ConfirmRouting& routing,
                                    const base::WallClock& clock = base::system_wall_clock());

// Every entry of the file in file order; lines that do not read are skipped; a missing or
// unreadable file has none. Takes no lock: the caller holds the task-store lock when it means to
// write the list back.
std::vector<PendingTaskToolConfirm> read_pending_confirms();

// Replaces the file's content with `entries`, one line each (an entry without a line is left
// out), through an atomic write of mode 0600; no entries deletes the file (a missing file is no
// error). The caller holds the task-store lock. The error of the write or of the delete.
Result<void> write_pending_confirms(std::span<const PendingTaskToolConfirm> entries);

// Takes out the first live entry with `id` whose `approval_sources` hold `source` exactly (any
// source when none is given) and rewrites the file without it (and without the lines that did not
// read). None when no entry fits (the file is then unchanged), when the lock or the read fails,
// and when the rewrite fails (the entry then stays queued, so it cannot run twice). Blocks.
std::optional<PendingTaskToolConfirm> take_pending_confirm(std::string_view id,
                                                          std::optional<std::string_view> source = std::nullopt,
                                                          const base::WallClock& clock = base::system_wall_clock());

// Stamps `notified_at` = now on the first live entry with `id` and rewrites the file: whether it
// was found and written. Blocks.
bool mark_pending_confirm_notified(std::string_view id, const base::WallClock& clock = base::system_wall_clock());

// The first entry with `id`, live or expired, read without the lock.
std::optional<PendingTaskToolConfirm> find_pending_confirm(std::string_view id);

// Copies of the entries whose `task_id` is not `task_id`, in list order: what the scheduler keeps
// when a run of that task ends without waiting for an approval.
std::vector<PendingTaskToolConfirm> pending_confirms_except_task(std::span<const PendingTaskToolConfirm> entries,
                                                                 std::string_view task_id);

// Removes every entry of `task_id` from the file (with the lines that did not read) and gives how
// many entries went; 0 when there were none or the rewrite failed (WARN; the file then stays as it
// was). The caller holds the task-store lock: the scheduler, when a run of that task ended without
// waiting for an approval.
std::size_t remove_task_pending_confirms(std::string_view task_id);

// At most `limit` live entries, newest `created_at` first (equal times in file order), read
// without the lock. Never fails: a missing or unreadable file lists nothing.
std::vector<PendingTaskToolConfirm> list_pending_confirms(std::size_t limit,
                                                          const base::WallClock& clock = base::system_wall_clock());

// Under the task-store lock, drops every entry whose id is `id` (exact bytes), live or expired,
// and rewrites the file when the entries kept are fewer than its non-blank lines (so a line that
// does not read also makes a rewrite). True when the file was rewritten; false when nothing
// changed, the file is missing or unreadable, the lock cannot be taken or the rewrite fails.
// Blocks.
bool dismiss_pending_confirm(std::string_view id);
// The same removal, by the name the approval code uses for a rejection or a lapsed approval.
inline bool remove_pending_confirm(std::string_view id) { return dismiss_pending_confirm(id); }

}  // namespace zelt::tasks
