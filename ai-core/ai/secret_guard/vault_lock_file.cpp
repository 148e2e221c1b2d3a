#include "ai/secret_guard/vault_lock_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/thread_name.hpp"

namespace zelt::secret_guard {
namespace {

using Clock = std::chrono::steady_clock;

// The guard is held for a few file operations only, so a short wait is plenty; when it cannot
// be had, the lock file is handled without it, as a writer of an older version would.
constexpr std::chrono::milliseconds kGuardWait{500};

std::optional<base::FileLock> lock_guard_file(const std::filesystem::path& guard, std::chrono::milliseconds wait) {
  // Taking the guard would create a missing folder; the lock file's own creation reports it.
  std::error_code ec;
  if (!std::filesystem::is_directory(guard.parent_path(), ec)) return std::nullopt;
  // Made here first so that it gets the mode of the files beside it.
  const int fd = ::open(guard.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  auto lock = base::FileLock::lock_within(guard, wait);
  if (!lock || !*lock) return std::nullopt;
  return std::move(**lock);
}

std::optional<base::FileLock> take_guard(const std::filesystem::path& guard) { return lock_guard_file(guard, kGuardWait); }

// The lock file's text, or nothing when it cannot be read.
std::optional<std::string> read_lock_text(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

bool begins_with_token(std::string_view text, std::string_view token) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return token.empty();
  return text.substr(first).starts_with(token);
}

// Rewrites an existing lock file with `bytes`; false on any error.
bool rewrite_existing(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok) ::fsync(fd);
  ::close(fd);
  return ok;
}

enum class Attempt { Created, Held, Failed };

}  // namespace

struct VaultFileLock::State {
  std::filesystem::path path;
  std::filesystem::path guard;
  std::string token;
  std::chrono::milliseconds heartbeat{2000};
  std::mutex mu;
  std::condition_variable_any wake;
  std::jthread thread;  // the heartbeat; not joinable when it failed to start

  void beat(std::stop_token stop) {
    base::name_this_thread("vault-lock-heartbeat");
    const std::string content = token + "\n";
    while (true) {
      {
        std::unique_lock lock(mu);
        wake.wait_for(lock, stop, heartbeat, [] { return false; });
      }
      if (stop.stop_requested()) return;
      auto guard_lock = take_guard(guard);
      const auto text = read_lock_text(path);
      if (!text || !begins_with_token(*text, token)) return;  // taken over
      if (!rewrite_existing(path, content)) return;
    }
  }

  void release() {
    if (thread.joinable()) {
      thread.request_stop();  // wakes the wait through its stop token
      thread.join();
    }
    auto guard_lock = take_guard(guard);
    const auto text = read_lock_text(path);
    if (!text || !begins_with_token(*text, token)) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

std::filesystem::path vault_lock_path(const std::filesystem::path& vault_file) {
  auto p = vault_file;
  p += ".lock";
  return p;
}

std::filesystem::path vault_lock_guard_path(const std::filesystem::path& vault_file) {
  auto p = vault_file;
  p += ".lock.guard";
  return p;
}

std::string vault_lock_token(int pid, std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  const long long ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return fmt::format("{}\n{}", pid, ns);
}

Result<VaultFileLock> VaultFileLock::acquire(const std::filesystem::path& vault_file,
                                             const VaultLockTimings& timings) {
  auto state = std::make_unique<State>();
  state->path = vault_lock_path(vault_file);
  state->guard = vault_lock_guard_path(vault_file);
  state->token = vault_lock_token(static_cast<int>(::getpid()), std::chrono::system_clock::now());
  state->heartbeat = timings.heartbeat;
  const std::string lock_text = state->path.string();
  const auto deadline = Clock::now() + timings.wait_limit;

  while (true) {
    if (Clock::now() > deadline)
      return std::unexpected(Error::format("等待锁超时（{}ms）：{}", timings.wait_limit.count(), lock_text));
    Attempt attempt = Attempt::Held;
    std::string failure;
    bool retry_now = false;
    {
      auto guard_lock = take_guard(state->guard);
      const int fd = ::open(state->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        const std::string content = state->token + "\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, content.data(), content.size());
        ::fsync(fd);
        ::close(fd);
        attempt = Attempt::Created;
      } else if (errno != EEXIST) {
        failure = std::system_category().message(errno);
        attempt = Attempt::Failed;
      } else {
        struct stat st {};
        if (::stat(state->path.c_str(), &st) == 0) {
          const auto modified = std::chrono::system_clock::time_point(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
          const auto now = std::chrono::system_clock::now();
          if (modified <= now && now - modified > timings.stale_after) {
            // Its writer stopped beating: take the lock over at once.
            std::error_code ignored;
            std::filesystem::remove(state->path, ignored);
            retry_now = true;
          }
        }
      }
    }
    if (attempt == Attempt::Created) break;
    if (attempt == Attempt::Failed)
      return std::unexpected(Error::format("创建锁失败 {}: {}", lock_text, failure));
    if (!retry_now) std::this_thread::sleep_for(timings.poll);
  }

  try {
    State* raw = state.get();
    state->thread = std::jthread([raw](std::stop_token stop) { raw->beat(stop); });
  } catch (const std::system_error&) {
    // The save goes on without a heartbeat; a long save may then look stale to others.
  }
  return VaultFileLock(std::move(state));
}

VaultFileLock::VaultFileLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
VaultFileLock::VaultFileLock(VaultFileLock&&) noexcept = default;
VaultFileLock& VaultFileLock::operator=(VaultFileLock&& other) noexcept {
  if (this != &other) {
    if (state_) state_->release();
    state_ = std::move(other.state_);
  }
  return *this;
}
VaultFileLock::~VaultFileLock() {
  if (state_) state_->release();
}

const std::string& VaultFileLock::token() const { return state_->token; }
const std::filesystem::path& VaultFileLock::path() const { return state_->path; }

std::optional<base::FileLock> take_vault_lock_guard(const std::filesystem::path& vault_file,
                                                    std::chrono::milliseconds wait) {
  return lock_guard_file(vault_lock_guard_path(vault_file), wait);
}

}  // namespace zelt::secret_guard
