#include "ai/inbox/inbox_owner_lock.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "ai/inbox/inbox_registry.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "log/log.hpp"

namespace zelt::inbox {

namespace {

constexpr const char* kTarget = "inbox.owner_busy";

std::mutex cells_mu;
std::optional<base::FileLock> held_lock;         // guarded by cells_mu; kept until the process ends
std::optional<std::filesystem::path> folder_cell;  // guarded by cells_mu; set exactly while installed

}  // namespace

bool take_inbox_owner_lock() {
  std::lock_guard lock(cells_mu);
  if (folder_cell) return true;
  const std::filesystem::path folder = base::data_path("ai/inbox");
  // The first run makes ai/ here, before anything else does: it must be private from the start.
  if (auto made = base::create_private_folders(folder); !made) {
    ZELT_LOG_WARN(kTarget, "创建 inbox 目录失败: {}", made.error().message);
    return false;
  }
  auto taken = base::FileLock::try_lock(folder / ".owner.lock");
  if (!taken) {
    ZELT_LOG_WARN(kTarget, "打开 owner 锁失败: {}", taken.error().message);
    return false;
  }
  if (!*taken) {
    // The lock attempt gives no text of its own when another handle holds the lock.
    ZELT_LOG_WARN(kTarget, "另一个进程已持有 inbox owner 锁（{}）；本进程回退旧队列", std::strerror(EWOULDBLOCK));
    return false;
  }
  held_lock = std::move(**taken);
  folder_cell = folder;
  return true;
}

void release_inbox_owner_lock() {
  {
    std::lock_guard lock(cells_mu);
    if (!folder_cell) return;
    folder_cell.reset();
    held_lock.reset();
  }
  clear_inbox_registry();
}

bool durable_inbox_installed() {
  std::lock_guard lock(cells_mu);
  return folder_cell.has_value();
}

std::optional<std::filesystem::path> installed_inbox_folder() {
  std::lock_guard lock(cells_mu);
  return folder_cell;
}

}  // namespace zelt::inbox
