// What the verification runner reads while it walks its outputs: the run folders among the
// entries of a folder listing (it keeps the newest) and the lines of a command's output that
// report a failure. The caller walks, orders and counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace zelt::evaluation {

// One entry of a folder listing: its full path and the last-write time the listing reported (in
// the platform's file-time unit; only ever compared).
struct ListedEntry {
  std::filesystem::path path;
  std::uint64_t last_write = 0;
};

// The listed time and path when the entry is a folder now; nothing for any other entry, and for
// one whose metadata cannot be read (gone since the listing). Reads the file system; any thread.
std::optional<std::pair<std::uint64_t, std::filesystem::path>> dated_subfolder(const ListedEntry& entry);

// Whether `line` reports a failure: with ASCII letters lower-cased, it holds "failed", "panic",
// "assertion", "预期" or "失败", or begins with "error". Pure.
bool is_failure_line(std::string_view line);

}  // namespace zelt::evaluation
