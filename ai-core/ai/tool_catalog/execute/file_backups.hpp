// The three file writers of the tools (patch, overwrite, append), with the backup copy and the
// change log they keep for files inside the project root, and the backup operations of the
// `backup` tool. Layout inside the root: `.zelt-agent/backups/<the file's path relative to the
// root>` holds the most recent backup of that file (one copy per file), and `.zelt-agent/
// changes.jsonl` one ChangeRecord per write, oldest first. Files outside the root, and every file
// when no root is given, are written without backup and record.
//
// Thread-safety: the writers run under the write tool's leases, so two writes of one file never
// interleave; the functions themselves take no lock. Log target "ai.backup".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::tools {

// One line of `changes.jsonl`.
struct ChangeRecord {
  // UTC, "%Y-%m-%dT%H:%M:%SZ".
  std::string ts;
  // change_actor().
  std::string actor;
  // The writing tool as its caller names it ("write_file").
  std::string tool;
  // The file relative to the root.
  std::string path;
  // "patch", "create", "overwrite" or "append".
  std::string action;
  std::string summary;
  // Size before the write; absent for a new file.
  std::optional<std::uint64_t> bytes_before;
  // Patch and overwrite: the written text's length; append: the file's size afterwards.
  std::optional<std::uint64_t> bytes_after;
  // The backup relative to the root (".zelt-agent/backups/..."); absent when none was made.
  std::optional<std::string> backup_path;
  bool operator==(const ChangeRecord&) const = default;
};
constexpr auto record_fields(record::of<ChangeRecord>) {
  using R = ChangeRecord;
  return record::describe<R>(
      "ChangeRecord", record::field("ts", &R::ts), record::field("actor", &R::actor), record::field("tool", &R::tool),
      record::field("path", &R::path), record::field("action", &R::action), record::field("summary", &R::summary),
      record::field("bytes_before", &R::bytes_before, record::skip_if_none),
      record::field("bytes_after", &R::bytes_after, record::skip_if_none),
      record::field("backup_path", &R::backup_path, record::skip_if_none));
}

// What a writer puts into the change record besides what it finds on disk.
struct ChangeNote {
  std::string tool;
  std::string summary;
  // The patch writer's number of replaced occurrences.
  std::size_t replacements = 0;
  // The clock of `ts`; the system clock when empty.
  base::WallClock clock;
};

// A writer's success: the file holds the new text. `change_log_error` is the text of a change
// record that could not be appended; the write stands, and the caller shows it as a warning
// (reporting it as the write's failure would make a retried append land twice).
struct WriteDone {
  std::optional<std::string> change_log_error;
  bool operator==(const WriteDone&) const = default;
};

using WriteResult = std::expected<WriteDone, std::string>;

// The whole new text of `path` after replacing fragments: backed up when more than one occurrence
// was replaced or the root holds no `.git`; written atomically; action "patch".
WriteResult write_patch(const std::filesystem::path& path, std::string_view text,
                        const std::optional<std::filesystem::path>& project_root, const ChangeNote& note);

// The whole new text of `path`: an existing file is backed up first (action "overwrite"), a new
// one is "create"; written atomically. The download tool saves its files through it too.
WriteResult write_overwrite(const std::filesystem::path& path, std::string_view text,
                            const std::optional<std::filesystem::path>& project_root, const ChangeNote& note);

// `text` added at the end of `path` (created when missing: action "create", else "append");
// never backed up.
WriteResult write_append(const std::filesystem::path& path, std::string_view text,
                         const std::optional<std::filesystem::path>& project_root, const ChangeNote& note);

// Whether a write of `action` makes a backup: always for "overwrite"; for "patch" when more than
// one occurrence was replaced or `root` holds no `.git` entry; never otherwise.
bool should_backup(const std::filesystem::path& root, std::string_view action, std::size_t replacements);

// Copies `file` over its backup under `root`; the backup's path relative to the root, or nothing
// when there is no file to back up.
std::expected<std::optional<std::string>, std::string> copy_to_backups(const std::filesystem::path& root,
                                                                       const std::filesystem::path& file);

// The change log relative to a root. It belongs to the working folder, never to the project's
// history: the commit of an isolated worktree leaves it out.
inline constexpr std::string_view kChangeLogFile = ".zelt-agent/changes.jsonl";

// Appends `record` as one compact line to the root's `changes.jsonl`; a failed append leaves the
// file as it was.
std::expected<void, std::string> append_change_record(const std::filesystem::path& root, const ChangeRecord& record);

// Appends `lines` (whole change-record lines, each ending in a line feed, as another checkout's
// log holds them) to the root's `changes.jsonl`; a failed append leaves the file as it was.
std::expected<void, std::string> append_change_lines(const std::filesystem::path& root, std::string_view lines);

// One backup of a listing.
struct BackupEntry {
  // Relative to the backups folder.
  std::string rel;
  // "backups/{rel}".
  std::string label;
  std::uint64_t size = 0;
  bool operator==(const BackupEntry&) const = default;
};

// Every backup under `root`, sorted by `rel` in byte order; empty without a backups folder.
std::expected<std::vector<BackupEntry>, std::string> list_backups(const std::filesystem::path& root);

// Copies the backup `rel` (blanks around it and leading "./" dropped; absolute paths and ".."
// refused) over the file it was taken from; the confirmation text. The backup stays.
std::expected<std::string, std::string> restore_backup(const std::filesystem::path& root, std::string_view rel);

// Removes every backup (`all`, which wins over `rel`) or the one backup `rel` together with the
// folders it leaves empty (never the backups folder itself); the number of files removed.
std::expected<std::size_t, std::string> clear_backups(const std::filesystem::path& root,
                                                      const std::optional<std::string>& rel, bool all);

// The files under `folder`, sub-folders counted through (a link to a folder counts as that folder,
// and a folder reached a second time, through a link loop or two links, adds nothing). 0 when the
// folder's metadata cannot be read (it does not exist); the system's error message when it or an
// entry below cannot be listed or read.
std::expected<std::uint64_t, std::string> count_files_recursive(const std::filesystem::path& folder);

// `path` relative to `root` (both compared in canonical form, whole components) as text; the
// whole path as text when it is not below the root.
std::string project_relative_text(const std::filesystem::path& root, const std::filesystem::path& path);

// The running program's executable file name without extension; "ai" when it cannot be found.
std::string change_actor();

}  // namespace zelt::tools
