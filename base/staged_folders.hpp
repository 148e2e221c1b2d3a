// Putting a folder in place whole: it is filled under a staging name beside its place and renamed
// there, so a reader sees the old folder or the new one, never a part. Here: the renames that never
// replace what is at the target or swap two folders in one step, and the clean-up of the staging
// folders that killed processes left. A live filler holds the staging lock file shared; the lock
// goes with a killed process, so a clean-up that gets it exclusively knows every staging folder is
// a leftover. Linux; blocking; any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace zelt::base {

// Renames `from` to `to` unless something is at `to` (a plain rename would replace an empty
// folder); 0 or the errno (EEXIST or ENOTEMPTY when `to` is taken).
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the two paths in one step (both must exist); 0 or the errno.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes the folders of `folder` whose names start with `prefix`: all of them when nobody holds
// `lock_file` (taken exclusively for the look), else only those last changed more than `bound`
// ago. Never fails.
void remove_staging_leftovers(const std::filesystem::path& folder, std::string_view prefix,
                              const std::filesystem::path& lock_file, std::chrono::seconds bound);

}  // namespace zelt::base
