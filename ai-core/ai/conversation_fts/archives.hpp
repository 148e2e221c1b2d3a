// Archives of what leaves a conversation's context: the messages compaction replaces by a
// summary and the full tool results trimming cuts down. Each archive is one compact JSON file in
// the "archives" folder of the data directory's "ai" folder and one row of the full-text index,
// so it stays searchable and can be read back by its entry id "{conv}#archive-{stamp}". Archives
// are pruned by age (30 days) and number per conversation when the next one is written.
// Archiving never fails its caller: problems are logged under "ai.fts". Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/sqlite/database.hpp"

namespace zelt::conversation_fts {

inline constexpr std::string_view kCompactionLabel = "压缩前";
inline constexpr std::string_view kTrimmingLabel = "裁剪前";
// Per conversation, at most this many of each kind survive a prune.
inline constexpr std::size_t kCompactionArchiveLimit = 20000;
inline constexpr std::size_t kTrimmingArchiveLimit = 60000;

// "archives" in the data directory's "ai" folder.
std::filesystem::path archives_dir();

// Stamps: "{unix seconds}-{seq}" before compaction, "p{unix millis}-{seq}" before trimming; the
// sequence number is process-wide, shared by both kinds, starting at 0.
std::string compaction_stamp();
std::string trimming_stamp();

// Archives a rendered transcript (label "压缩前"); the entry id when the file was written.
std::optional<std::string> archive_before_compaction(std::string_view conv_id, std::string_view agent_id,
                                                     const std::optional<std::string>& project_root,
                                                     std::string_view title, std::string_view transcript);

// The body of a trimming archive: the non-blank texts, each once (compared as given), joined by
// "\n\n", cut to 80000 characters in all. Empty when no text is taken.
std::string trimming_archive_body(const std::vector<std::string>& texts);

// Archives the texts trimming is about to cut (label "裁剪前"); nothing and no stamp when no text
// is left.
std::optional<std::string> archive_before_trimming(std::string_view conv_id, std::string_view agent_id,
                                                   const std::optional<std::string>& project_root,
                                                   std::string_view title, const std::vector<std::string>& texts);

// Writes one archive (body and title masked), indexes it on the shared connection and prunes the
// conversation's archives. The entry id when the file was written, even if indexing failed;
// nothing for a blank body or a failed write.
std::optional<std::string> archive_conversation_text(std::string_view conv_id, std::string_view agent_id,
                                                     const std::optional<std::string>& project_root,
                                                     std::string_view stamp, std::string_view label,
                                                     std::string_view title, std::string_view body);

// One archive file met while pruning.
struct ArchiveFile {
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
};

// Removes, with their index rows, the files older than 30 days before `now`, then the oldest
// beyond `limit` (equal times in listing order). Failures are silent.
void prune_archive_files(std::vector<ArchiveFile> files, std::size_t limit,
                         std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

// The `body` of the archive named by `entry_id`; nothing for a malformed id or a missing or
// damaged file.
std::optional<std::string> read_archive_body(std::string_view entry_id);

// Writes a row for every readable archive file into `db`; the number written, or the first
// write's error.
Result<std::size_t> index_archive_files(sqlite::Database& db);

}  // namespace zelt::conversation_fts
