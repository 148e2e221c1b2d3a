// The body of the file search's fallback thread ("search-walk"): when the external text-search
// program is missing, the file search walks the folders itself on this thread, so that it can
// stop waiting after its time budget and answer with what was found so far. The worker walks its
// roots one after the other with the walker it is given and pours each root's matches into a
// list shared with the waiting tool; one flag on the completion channel says it stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"

namespace zelt::tools {

// How a walk of one root ended without an error.
enum class SearchWalkStatus { Finished, CapReached, DeadlinePassed, Aborted };

using SearchClock = std::chrono::steady_clock;

// The match list shared by the worker and the waiting tool. The worker holds the lock only while
// it appends one root's matches.
struct SharedSearchMatches {
  std::mutex mu;
  std::vector<std::string> matches;  // guarded by mu
};

// Walks the tree at `root` (recursively from `current`, which starts as `root`), appending match
// texts for `query` to `matches`; stops by itself when `matches` holds `cap` entries, when
// `deadline` passes or when the calling thread's search-abort flag is set. An error text when the
// walk failed.
template <typename Query>
using SearchWalkRoot = std::function<std::expected<SearchWalkStatus, std::string>(
    const std::filesystem::path& root, const std::filesystem::path& current, const Query& query,
    std::vector<std::string>& matches, std::size_t cap, SearchClock::time_point deadline)>;

// What the file search hands to the thread: moved into it whole.
template <typename Query>
struct SearchWalkJob {
  std::vector<std::filesystem::path> roots;  // walked in this order
  Query query;                               // the search text and its options, for the walker
  std::chrono::nanoseconds budget{};         // from the worker's start to its deadline
  std::size_t cap = 0;                       // matches wanted at most
  std::shared_ptr<SharedSearchMatches> matches;
  // Receives one flag when the worker stops: true when it stopped because the deadline passed
  // (the matches are partial), false otherwise. A send after the tool gave up waiting is ignored.
  std::shared_ptr<base::Channel<bool>> done;
};

// Walks `job.roots` in order with `walk_root` and appends each root's matches to the shared list,
// then sends the completion flag and drops its share of the list and the channel. It stops early,
// sending false, when a walk fails (that root's matches are dropped) or when the shared list holds
// at least `job.cap` matches after a root (the last root's surplus stays); it stops sending true
// when the deadline passed after a root. `now` reads the monotonic clock (injected by tests).
// Runs on the thread that calls it, normally the "search-walk" thread that the file search starts.
template <typename Query>
void search_walk_worker(SearchWalkJob<Query> job, const SearchWalkRoot<Query>& walk_root,
                        const std::function<SearchClock::time_point()>& now = [] { return SearchClock::now(); }) {
  const SearchClock::time_point deadline = now() + job.budget;
  const bool timed_out = [&] {
    for (const auto& root : job.roots) {
      std::vector<std::string> local;
      if (!walk_root(root, root, job.query, local, job.cap, deadline)) return false;
      std::size_t held = 0;
      {
        std::lock_guard lock(job.matches->mu);
        auto& shared = job.matches->matches;
        shared.insert(shared.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
        held = shared.size();
      }
      if (held >= job.cap) return false;
      if (now() >= deadline) return true;
    }
    return false;
  }();
  job.done->send(timed_out);
  job.matches.reset();
  job.done.reset();
}

}  // namespace zelt::tools
