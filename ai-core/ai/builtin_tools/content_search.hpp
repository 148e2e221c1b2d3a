// The content search tool (`search` with action `content`, dispatched as `search_in_files`):
// the lines of the workspace's files that hold a query. The fast path runs `rg` once per search
// root under a shared 20-second budget and groups its hits by file; when `rg` failed for a root
// and found nothing, a slow walk on a "search-walk" thread of its own takes over, bounded by the
// same budget. Every partial, aborted or budget-limited answer says so, because an empty result
// must not read as proof of absence when the search did not finish. Log target "ai.tool".
//
// Thread-safety: any thread; each call builds its own command, budget and walk thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/shell/ripgrep_lookup.hpp"
#include "ai/shell/shell_runner.hpp"
#include "ai/tool_catalog/search_walk.hpp"
#include "ai/tool_catalog/search_walk_folder.hpp"
#include "base/process_command.hpp"

namespace zelt::tools::builtin {

// The budget of the whole search, and of the wait for the walk thread.
inline constexpr std::chrono::seconds kContentSearchBudget{20};

// The lookup of `rg` (shell/ripgrep_lookup.hpp).
using shell::default_ripgrep_lookup;
using shell::find_ripgrep;
using shell::RipgrepLookup;

// What the walk gave.
struct WalkSearchResult {
  std::vector<std::string> hits;
  bool budget_reached = false;
  bool stuck = false;  // the walk thread did not answer within the budget
};

// What the search stands on; tests replace the program lookup, the runner, the clock, the budget
// and the walker.
struct ContentSearchDeps {
  RipgrepLookup ripgrep = default_ripgrep_lookup();
  std::function<shell::ShellOutcome(base::ProcessCommand, std::chrono::nanoseconds, std::string_view)> run =
      shell::run_shell_command_fn;
  std::function<SearchClock::time_point()> now = [] { return SearchClock::now(); };
  std::chrono::nanoseconds budget = kContentSearchBudget;
  SearchWalkRoot<SearchWalkQuery> walker = walk_search_folder;
  // Receives the fast path's WARN line; the log's WARN under "ai.tool" when empty.
  std::function<void(std::string_view)> warn;
  // Starts the walk thread with a copy of the walk; false when it cannot be started (the walk
  // then runs on the caller).
  std::function<bool(const std::function<void()>&)> start_thread;
};

// The slow search: walks `roots` on a "search-walk" thread carrying the caller's turn context,
// waiting at most the budget for it; a walk still running then gives what it has so far with
// `stuck` set and is left to finish alone.
WalkSearchResult walk_search(const std::vector<std::filesystem::path>& roots, std::string lower_query,
                             std::size_t max_results, bool content, const ContentSearchDeps& deps);

// The first three failed roots joined with "、"; "{} 等 {n} 个" when more failed.
std::string format_failed_roots(const std::vector<std::string>& failed);

// The budget notice of a slow walk that found nothing, by whether `rg` was found.
std::string ripgrep_missing_notice(bool ripgrep_found);

// The search over `roots` (the tool's roots: the workspace root); the arguments `query`
// (required string, untrimmed), `max_results` (unsigned, 30 otherwise) and `literal` (boolean).
// A result text, or the missing-query text.
std::expected<std::string, std::string> search_in_roots(const nlohmann::json& arguments,
                                                        const std::vector<std::filesystem::path>& roots,
                                                        const ContentSearchDeps& deps = {});

}  // namespace zelt::tools::builtin
