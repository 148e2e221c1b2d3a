#include "task-governor/quota_broker.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/platform/process_table.hpp"
#include "base/private_folders.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "task-governor/claim_records.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/unix_seconds.hpp"

namespace zelt::governor {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQuotaBrokerLog = "ai.governor";
constexpr std::string_view kBeatPrefix = "interactive-";

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::atomic<std::uint64_t> g_claim_sequence{0};

template <class T>
Result<T> read_record_file(const fs::path& path) {
  auto bytes = ZELT_TRY(base::read_file_bytes(path));
  if (!bytes) return std::unexpected(Error("No such file or directory"));
  return record::from_text<T>(*bytes);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Whether a readable claim can no longer count: older than 1800 s, or of a process of this host
// that no longer runs. Another machine's claims end only by age.
bool claim_is_stale(const Claim& claim, std::int64_t now, std::string_view host) {
  if (seconds_between(claim.created_at, now) > kClaimMaxAgeSecs) return true;
  if (!claim.host.empty() && !host.empty() && claim.host != host) return false;
  return claim.pid != own_pid() && !process_alive(claim.pid);
}

// Sweeps the claims folder and counts the live claims of exactly `kind` and `key`, in one pass
// (each file is read once). Files named "*.json" that are unreadable or stale are deleted; other
// names are never deleted but count when they hold a matching claim. An unlistable folder
// sweeps and counts nothing.
std::uint32_t sweep_and_count_claims(const fs::path& claims, std::int64_t now, std::string_view host,
                                     std::string_view kind, std::string_view key) {
  std::uint32_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(claims, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const bool sweepable = path.extension() == ".json";
    const auto claim = read_claim(path);
    if (sweepable && (!claim || claim_is_stale(*claim, now, host))) {
      remove_quietly(path);
      continue;
    }
    if (claim && claim->kind == kind && claim->key == key) ++count;
  }
  return count;
}

bool is_beat_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return base::is_valid_utf8(name) && name.starts_with(kBeatPrefix) && name.ends_with(".json");
}

void sweep_beats(const fs::path& dir, std::int64_t now) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_beat_name(it->path())) continue;
    const auto beat = read_record_file<InteractiveBeat>(it->path());
    if (!beat || seconds_between(beat->updated_at, now) >= kBeatMaxAgeSecs) remove_quietly(it->path());
  }
}

}  // namespace

ClaimGuard& ClaimGuard::operator=(ClaimGuard&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void ClaimGuard::release() {
  if (path_.empty()) return;
  remove_quietly(path_);
  path_.clear();
}

bool cross_process_enabled() {
  const char* value = std::getenv("ZELT_GOVERNOR_CROSS_PROCESS");
  if (value == nullptr || !base::is_valid_utf8(value)) return true;
  const std::string word = base::ascii_lower(base::trim_unicode_space(value));
  return word != "0" && word != "false" && word != "off";
}

fs::path governor_dir() { return base::data_dir() / "ai" / "governor"; }

std::string claim_file_name(std::string_view kind, std::string_view key, std::uint32_t pid,
                            std::int64_t created_at, std::uint64_t sequence) {
  std::string safe_kind;
  for (const char c : kind) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    safe_kind += plain ? c : '_';
  }
  return fmt::format("{}-{}-{}-{}-{}.json", safe_kind, base::sha256_hex_full(key).substr(0, 24), pid, created_at,
                     sequence);
}

Result<std::optional<ClaimGuard>> try_claim(const fs::path& dir, std::string_view kind, std::string_view key,
                                            std::uint32_t limit) {
  if (limit == 0) return std::optional<ClaimGuard>();
  const fs::path claims = dir / "claims";
  ZELT_TRY(base::create_private_folders(claims));
  const base::FileLock held = ZELT_TRY(base::FileLock::lock(dir / "broker.lock"));
  const std::int64_t now = unix_now_signed();
  const std::string host = local_host_name();
  sweep_beats(dir, now);
  if (sweep_and_count_claims(claims, now, host, kind, key) >= limit) return std::optional<ClaimGuard>();

  const Claim claim{std::string(kind), std::string(key), own_pid(), host, now};
  const fs::path path = claims / claim_file_name(kind, key, claim.pid, now, g_claim_sequence.fetch_add(1));
  ZELT_TRY(base::atomic_write(path, record::to_text_compact(claim)));
  return std::optional<ClaimGuard>(ClaimGuard(path));
}

Result<std::optional<ClaimGuard>> wait_for_claim(const fs::path& dir, std::string_view kind, std::string_view key,
                                                 std::uint32_t limit, std::chrono::milliseconds time_limit) {
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    auto attempt = try_claim(dir, kind, key, limit);
    if (!attempt || *attempt) return attempt;
    if (std::chrono::steady_clock::now() >= deadline) return attempt;
    std::this_thread::sleep_for(kClaimRetryPause);
  }
}

namespace {

struct RetriedClaim {
  std::optional<ClaimGuard> claim;
  bool timed_out = false;
};

// Claims `kind` and `key` in the governor folder until one is granted or `deadline` passes, the
// limit asked anew before each attempt (0: no attempt). A broker failure is logged WARN as
// `failure_prefix` and the error, and ends the wait without a claim.
RetriedClaim claim_until(std::string_view kind, std::string_view key, const std::function<std::uint32_t()>& limit,
                         std::chrono::steady_clock::time_point deadline, std::string_view failure_prefix) {
  const fs::path dir = governor_dir();
  for (;;) {
    if (const std::uint32_t now_limit = limit(); now_limit > 0) {
      auto attempt = try_claim(dir, kind, key, now_limit);
      if (!attempt) {
        log::warn(kQuotaBrokerLog, fmt::format("{}{}", failure_prefix, attempt.error().message));
        return {};
      }
      if (*attempt) return {std::move(*attempt), false};
    }
    if (std::chrono::steady_clock::now() >= deadline) return {std::nullopt, true};
    std::this_thread::sleep_for(kClaimRetryPause);
  }
}

}  // namespace

std::optional<ClaimGuard> claim_provider_slot(std::uint32_t requested, std::uint32_t reserved,
                                              std::chrono::seconds time_limit) {
  if (!cross_process_enabled()) return std::nullopt;
  const auto limit = [requested, reserved] {
    const bool interactive_anywhere = active_interactive_turns() > 0 || sum_interactive_beats(governor_dir()) > 0;
    if (!interactive_anywhere) return requested;
    return reserved >= requested ? 0u : requested - reserved;
  };
  auto outcome = claim_until("provider", "global", limit, std::chrono::steady_clock::now() + time_limit,
                             "跨进程 provider 配额不可用: ");
  if (outcome.timed_out)
    ZELT_LOG_WARN(kQuotaBrokerLog, "跨进程 provider 槽位等待超时（configured={}, reserved={}），本次降级放行", requested,
                  reserved);
  return std::move(outcome.claim);
}

std::optional<ClaimGuard> claim_mcp_slot(std::string_view key, std::uint32_t limit,
                                         std::chrono::milliseconds time_limit) {
  if (!cross_process_enabled()) return std::nullopt;
  return claim_until("mcp", key, [limit] { return limit; }, std::chrono::steady_clock::now() + time_limit,
                     "跨进程 MCP 配额不可用: ")
      .claim;
}

void write_interactive_beat(const fs::path& dir, std::uint64_t count) {
  (void)base::create_private_folders(dir);
  const InteractiveBeat beat{own_pid(), local_host_name(), count, unix_now_signed()};
  (void)base::atomic_write(dir / fmt::format("{}{}.json", kBeatPrefix, beat.pid), record::to_text_compact(beat));
}

std::uint64_t sum_interactive_beats(const fs::path& dir) {
  const std::int64_t now = unix_now_signed();
  std::uint64_t sum = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto beat = read_record_file<InteractiveBeat>(it->path());
    if (beat && seconds_between(beat->updated_at, now) < kBeatMaxAgeSecs) sum += beat->count;
  }
  return sum;
}

Result<Claim> read_claim(const fs::path& path) { return read_record_file<Claim>(path); }

std::string local_host_name() {
  for (const char* name : {"HOSTNAME", "COMPUTERNAME"})
    if (const char* value = std::getenv(name); value != nullptr && base::is_valid_utf8(value)) return value;
  // Shells set HOSTNAME without exporting it, so a server started from one would otherwise record
  // no host and could not tell its own runs from another machine's.
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) == 0 && base::is_valid_utf8(buffer)) return buffer;
  return {};
}

// The process table is asked for exactly this id (/proc/<pid>), never searched as text: a text
// search would take a dead process 12 for alive while any running id contains "12" and keep
// its claims for half an hour.
bool process_alive(std::uint32_t pid) { return pid != 0 && platform::process_name(pid).has_value(); }

nlohmann::json cross_process_snapshot() {
  const fs::path dir = governor_dir();
  nlohmann::json out;
  out["enabled"] = cross_process_enabled();
  out["local_interactive_turns"] = active_interactive_turns();
  out["interactive_turns"] = sum_interactive_beats(dir);
  nlohmann::json claims = nlohmann::json::array();
  const fs::path folder = dir / "claims";
  if (base::create_private_folders(folder)) {
    const std::int64_t now = unix_now_signed();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto claim = read_claim(it->path());
      if (!claim) continue;
      claims.push_back({{"kind", claim->kind}, {"key", claim->key}, {"pid", claim->pid},
                        {"age_secs", seconds_between(claim->created_at, now)}});
    }
  }
  out["claims"] = std::move(claims);
  return out;
}

}  // namespace zelt::governor
