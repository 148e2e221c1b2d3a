// The tool-call journal of a conversation: an append-only JSON Lines file of `JournalEntry`
// records in "ai/journal/{id}.jsonl", rotated at 8 MiB into one older "{id}.jsonl.1". It keeps
// what each turn did (start, replies, each tool request with its approval, result or error,
// checkpoints, plan steps, end, resume, abort) across crashes, so unfinished turns can be found.
// Every line passes the secret masker before it is written. One process-wide journal lock
// serialises appends, reads of a conversation, forks and sweeps; other processes append whole
// lines through append-mode handles and rewrite through atomic renames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::conversation {

enum class JournalKind {
  TurnStart,
  ModelReply,
  ToolRequested,
  ToolApproved,
  ToolRejected,
  ToolResult,
  ToolError,
  Checkpoint,
  PlanStep,
  TurnEnd,
  Resume,
  Abort,
};
constexpr auto record_words(record::of<JournalKind>) {
  return record::words<JournalKind>("JournalKind", "turn_start", "model_reply", "tool_requested",
                                    "tool_approved", "tool_rejected", "tool_result", "tool_error",
                                    "checkpoint", "plan_step", "turn_end", "resume", "abort");
}

enum class JournalApproval { Pending, Approved, Rejected, PolicyDenied };
constexpr auto record_words(record::of<JournalApproval>) {
  return record::words<JournalApproval>("JournalApproval", "pending", "approved", "rejected",
                                        "policy_denied");
}

// One journal line. Written with all 21 keys (absent ones as null); read with every key
// optional, so lines of the older form that left absent keys out read the same. `ts` is Unix
// seconds: sweeping ages turns by it.
struct JournalEntry {
  std::uint16_t schema_version = 1;
  std::int64_t ts = 0;
  std::string conversation_id;
  std::string turn_id;
  std::uint64_t turn_seq = 0;
  std::uint32_t round = 0;
  JournalKind kind = JournalKind::Abort;
  std::optional<std::string> call_id;
  std::optional<std::string> tool;
  std::optional<std::string> action;
  std::optional<std::string> args_digest;
  std::optional<std::string> args_summary;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> result_digest;
  std::optional<std::string> result_summary;
  std::optional<JournalApproval> approval;
  std::optional<std::string> checkpoint_id;
  std::optional<std::uint64_t> step_id;
  std::optional<std::string> status;
  std::optional<std::string> error;
  std::optional<std::string> source;
  bool operator==(const JournalEntry&) const = default;
};

constexpr auto record_fields(record::of<JournalEntry>) {
  using E = JournalEntry;
  using record::field;
  return record::describe<E>(
      "JournalEntry", record::defaults, field("schema_version", &E::schema_version),
      field("ts", &E::ts), field("conversation_id", &E::conversation_id),
      field("turn_id", &E::turn_id), field("turn_seq", &E::turn_seq), field("round", &E::round),
      field("kind", &E::kind), field("call_id", &E::call_id), field("tool", &E::tool),
      field("action", &E::action), field("args_digest", &E::args_digest),
      field("args_summary", &E::args_summary), field("idempotency_key", &E::idempotency_key),
      field("result_digest", &E::result_digest), field("result_summary", &E::result_summary),
      field("approval", &E::approval), field("checkpoint_id", &E::checkpoint_id),
      field("step_id", &E::step_id), field("status", &E::status), field("error", &E::error),
      field("source", &E::source));
}
ZELT_RECORD_CODEC_DECLARE(JournalEntry);

// One journal line's text read back (the tail of a line, surrounding white space allowed).
Result<JournalEntry> journal_entry_from_json(std::string_view text);

// Rotation threshold: a current file of at least this size rotates before the next append.
inline constexpr std::uintmax_t kJournalRotateBytes = 8u * 1024u * 1024u;

std::filesystem::path journal_dir();

// "{id}.jsonl" in the journal folder; "非法 conversation_id: {id}" unless the id is non-empty and
// made only of ASCII letters, digits, "_" and "-".
Result<std::filesystem::path> journal_path(std::string_view conversation_id);
std::filesystem::path rotated_journal_file(const std::filesystem::path& current);

// Appends one masked line (rotating first when the file reached 8 MiB) and asks for it to reach
// the disk. Refuses an entry without conversation or turn id before touching any file.
Result<void> append_turn_journal(const JournalEntry& entry);

// Every entry of one file in order; a line that does not parse is skipped with the WARN
// "跳过损坏行 {n}: {error}" unless it is the last piece (a torn last line is silent). Never fails.
std::vector<JournalEntry> read_journal_file(const std::filesystem::path& path);

// The rotated file's entries, then the current file's; empty for an invalid id.
std::vector<JournalEntry> read_conversation_journal(std::string_view conversation_id);

// Replaces `path` with `entries` (masked lines), atomically. The caller holds the journal lock.
Result<void> write_journal_entries(const std::filesystem::path& path,
                                   const std::vector<JournalEntry>& entries);

struct JournalForkCounts {
  std::size_t entries = 0;
  std::size_t completed_turns = 0;
  std::size_t incomplete_turns = 0;
  bool operator==(const JournalForkCounts&) const = default;
};

// Copies the closed turns of `source` to a new journal of `target` (conversation id rewritten,
// checkpoint ids cleared); refuses a target that already has a journal. No file when nothing
// was copied.
Result<JournalForkCounts> fork_journal(std::string_view source, std::string_view target);

struct CompactedJournal {
  std::vector<JournalEntry> kept;
  std::vector<std::string> dropped_turns;  // ascending
  std::uint64_t bytes_freed = 0;
};

// Keeps unfinished turns and the `keep_turns` most recent closed turns not older than
// `keep_days` (0 or less: no age limit) at `now_secs`.
CompactedJournal compact_journal_entries(const std::vector<JournalEntry>& entries,
                                         std::uint64_t keep_turns, std::int64_t keep_days,
                                         std::int64_t now_secs);

struct JournalSweepOptions {
  std::uint64_t keep_turns = 200;
  std::int64_t keep_days = 30;
  bool dry_run = true;
};

struct JournalSweepRow {
  std::string conversation_id;
  std::vector<std::string> dropped_turns;
  std::size_t total_entries = 0;
  std::size_t kept_entries = 0;
  std::size_t dropped_entries = 0;
  std::uint64_t bytes_freed = 0;
  bool dry_run = true;
  bool operator==(const JournalSweepRow&) const = default;
};

// Sweeps every journal of the folder (ids ascending) under the journal lock.
Result<std::vector<JournalSweepRow>> sweep_journals(const JournalSweepOptions& options,
                                                    std::optional<std::int64_t> now_secs = std::nullopt);

// Lower-case hexadecimal SHA-256 of the arguments' compact JSON text.
std::string args_digest(const nlohmann::json& arguments);

// SHA-256 of conversation, turn, call, canonical tool name and args digest joined by U+001F.
std::string journal_idempotency_key(std::string_view conversation_id, std::string_view turn_id,
                                    std::string_view call_id, std::string_view tool,
                                    std::string_view args_digest);

// Masked, trimmed, at most 500 characters plus "…".
std::string redact_and_truncate_500(std::string_view text);

}  // namespace zelt::conversation
