#include "ai/repo_map/repo_map_context.hpp"

#include <condition_variable>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/evaluation/repo_map_cache.hpp"
#include "log/log.hpp"
#include "base/atomic_write.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace zelt::repo_map {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRepoMapContextLog = "ai.repo_map";
constexpr std::uint64_t kRefreshAge = 600;
constexpr std::uint64_t kMaxServedAge = 86400;
constexpr std::uint64_t kMinServedFiles = 50;

// The roots whose refresh is running. The mutex is held only to test, insert and remove.
class RunningRefreshes {
 public:
  bool insert(const fs::path& root) {
    std::lock_guard lock(mu_);
    return roots_.insert(root).second;
  }
  void remove(const fs::path& root) {
    std::lock_guard lock(mu_);
    roots_.erase(root);
    if (roots_.empty()) idle_.notify_all();
  }
  bool wait_idle(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return roots_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::set<fs::path> roots_;  // guarded by mu_
};

RunningRefreshes& running_refreshes() {
  static RunningRefreshes* const running = new RunningRefreshes;
  return *running;
}

std::uint64_t unix_seconds(const RepoMapEnvironment& environment) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(environment.now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::optional<evaluation::RepoMapCache> read_cache(const fs::path& root) {
  std::ifstream in(repo_map_cache_path(root), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto cache = evaluation::repo_map_cache_from_json(text);
  if (!cache || cache->version != 1) return std::nullopt;
  return std::move(*cache);
}

}  // namespace

fs::path repo_map_cache_path(const fs::path& root) { return root / ".zelt-agent" / "repo_map.json"; }

std::optional<std::string> repo_map_context(const fs::path& root, const RepoMapEnvironment& environment) {
  auto cache = read_cache(root);
  if (!cache) {
    schedule_repo_map_refresh(root, environment);
    return std::nullopt;
  }
  const auto now = unix_seconds(environment);
  const auto age = now > cache->generated_at_unix ? now - cache->generated_at_unix : 0;
  if (age >= kMaxServedAge) {
    schedule_repo_map_refresh(root, environment);
    return std::nullopt;
  }
  if (age >= kRefreshAge) {
    schedule_repo_map_refresh(root, environment);
  } else {
    // A commit or a staged change since the build makes the map stale before its age does.
    for (const auto* name : {"HEAD", "index"}) {
      const auto modified = modified_unix_seconds(root / ".git" / name);
      if (modified && *modified > 0 && static_cast<std::uint64_t>(*modified) > cache->generated_at_unix) {
        schedule_repo_map_refresh(root, environment);
        break;
      }
    }
  }
  if (cache->file_count < kMinServedFiles || base::is_unicode_blank(cache->rendered)) return std::nullopt;
  return std::move(cache->rendered);
}

std::expected<RepoMap, std::string> refresh_repo_map_cache(const fs::path& root, const RepoMapEnvironment& environment) {
  auto map = build_repo_map(root, environment);
  const evaluation::RepoMapCache cache{
      .version = 1, .head = map.head, .generated_at_unix = unix_seconds(environment), .file_count = map.file_count,
      .rendered = map.rendered};
  const auto path = repo_map_cache_path(root);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return std::unexpected(error.message());
  // atomic_write's temporary name is unique per writer, so two processes refreshing one project
  // never share a temporary file; the last rename wins.
  if (auto written = base::atomic_write(path, evaluation::repo_map_cache_text(cache)); !written)
    return std::unexpected(written.error().message);
  return map;
}

bool schedule_repo_map_refresh(const fs::path& root, const RepoMapEnvironment& environment) {
  auto& running = running_refreshes();
  if (!running.insert(root)) return false;
  try {
    std::thread([root, environment] {
      base::name_this_thread("repo-map");
      try {
        if (auto refreshed = refresh_repo_map_cache(root, environment); !refreshed)
          log::warn(kRepoMapContextLog, fmt::format("generation failed: {}", refreshed.error()));
      } catch (...) {
        // A fault in one refresh must not end the process; the next stale read tries again.
      }
      running_refreshes().remove(root);
    }).detach();
  } catch (const std::exception&) {
    running.remove(root);
    return false;
  }
  return true;
}

bool wait_for_repo_map_refreshes(std::chrono::nanoseconds timeout) { return running_refreshes().wait_idle(timeout); }

}  // namespace zelt::repo_map
