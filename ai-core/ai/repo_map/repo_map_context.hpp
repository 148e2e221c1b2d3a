// The cached repository map a turn may show the model, and its background refresh. A turn only
// reads `.zelt-agent/repo_map.json` in the project; when that cache is missing, unreadable, too
// old or older than the last commit, a thread "repo-map" rebuilds it for later turns. At most one
// refresh per project root runs in a process (a process-wide set behind one mutex); turns never
// wait for it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ai/repo_map/repo_map_build.hpp"

namespace zelt::repo_map {

// The cache file of `root`: `.zelt-agent/repo_map.json`.
std::filesystem::path repo_map_cache_path(const std::filesystem::path& root);

// The cached map text of `root`, or none: none when the cache is missing, unreadable, not
// version 1 or a day old (each of these schedules a refresh), and when it names fewer than 50
// files or an empty text. A cache ten minutes old, or older than `.git/HEAD` or `.git/index`,
// still serves and schedules a refresh. Never builds the map itself. Any thread.
std::optional<std::string> repo_map_context(const std::filesystem::path& root,
                                            const RepoMapEnvironment& environment = {});

// Builds the map of `root` and writes the cache (version 1, built now) atomically, creating the
// `.zelt-agent` folder; returns the map, or the operating system's or the writer's error text.
std::expected<RepoMap, std::string> refresh_repo_map_cache(const std::filesystem::path& root,
                                                          const RepoMapEnvironment& environment = {});

// Starts a thread "repo-map" that refreshes the cache of `root`, unless a refresh of that root is
// running in this process; true when it started one. The thread logs a failure as "generation
// failed: {}" (WARN, ai.repo_map) and swallows anything thrown. Any thread; never blocks.
bool schedule_repo_map_refresh(const std::filesystem::path& root, const RepoMapEnvironment& environment = {});

// Waits, at most `timeout`, until no refresh runs in this process; true when none is left. A
// program about to end calls it so that a short run still leaves the cache it began.
bool wait_for_repo_map_refreshes(std::chrono::nanoseconds timeout);

}  // namespace zelt::repo_map
