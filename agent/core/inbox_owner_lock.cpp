#include "agent/core/inbox_owner_lock.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"

namespace zelt::core {

namespace {

constexpr const char* kTarget = "inbox.owner_busy";

std::mutex slot_mu;
std::optional<base::FileLock> held_lock;  // guarded by slot_mu; kept until the process ends

}  // namespace

bool take_inbox_owner_lock() {
  std::lock_guard lock(slot_mu);
  if (held_lock) return true;
  const std::filesystem::path folder = base::data_path("ai/inbox");
  // The first run makes ai/ here, before anything else does: it must be private from the start.
  if (auto made = base::create_private_folders(folder); !made) {
    base::push_log_ring("WARN", kTarget, fmt::format("创建 inbox 目录失败: {}", made.error().message));
    return false;
  }
  auto taken = base::FileLock::try_lock(folder / ".owner.lock");
  if (!taken) {
    base::push_log_ring("WARN", kTarget, fmt::format("打开 owner 锁失败: {}", taken.error().message));
    return false;
  }
  if (!*taken) {
    base::push_log_ring("WARN", kTarget,
                        fmt::format("另一个进程已持有 inbox owner 锁（{}）；本进程回退旧队列",
                                    std::strerror(EWOULDBLOCK)));
    return false;
  }
  held_lock = std::move(**taken);
  return true;
}

void release_inbox_owner_lock() {
  std::lock_guard lock(slot_mu);
  held_lock.reset();
}

}  // namespace zelt::core
