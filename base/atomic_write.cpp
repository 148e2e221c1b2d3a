#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_write_internal.hpp"
#include "base/atomic_write_stepwise.hpp"
#include "base/private_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::base {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> write_counter{0};

// The writes between their temporary file and its rename (or removal), and whether the process is
// ending (settle_atomic_writes), after which no new write starts.
struct WritesUnderWay {
  std::mutex mu;
  std::condition_variable changed;
  std::size_t count = 0;
  bool ending = false;
};
WritesUnderWay& writes_under_way() {
  static auto* state = new WritesUnderWay;  // never destroyed: writers may run past static teardown
  return *state;
}

class WriteUnderWay {
 public:
  WriteUnderWay() {
    auto& state = writes_under_way();
    std::unique_lock lock(state.mu);
    state.changed.wait(lock, [&] { return !state.ending; });
    ++state.count;
  }
  ~WriteUnderWay() {
    auto& state = writes_under_way();
    std::lock_guard lock(state.mu);
    --state.count;
    state.changed.notify_all();
  }
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;
};

using StepResult = std::expected<void, AtomicWriteFailure>;

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

AtomicWriteFailure failed_at(AtomicWriteStep step, Error error) { return AtomicWriteFailure{step, std::move(error)}; }

StepResult write_temp(const fs::path& temp, std::string_view bytes, std::optional<mode_t> mode) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return std::unexpected(failed_at(AtomicWriteStep::CreateTemp, os_error(errno)));
  Result<void> r;
  if (mode && ::fchmod(fd, *mode) != 0) r = std::unexpected(os_error(errno));
  if (r) r = write_all(fd, bytes);
  if (r && ::fsync(fd) != 0) r = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && r) r = std::unexpected(os_error(errno));
  if (!r) return std::unexpected(failed_at(AtomicWriteStep::WriteTemp, std::move(r).error()));
  return {};
}

// The mode a replacement must carry: the caller's, else that of the file being replaced.
std::optional<mode_t> replacement_mode(const fs::path& target, std::optional<mode_t> wanted) {
  if (wanted) return wanted;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return std::nullopt;
}

// The file name the temporary and backup names of `target` are made from.
std::string staging_base_name(const fs::path& target) {
  std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "file";
  return name;
}

// The process id of a staging name ".<name>.<pid>.<n><suffix>" of `name`, with the suffix it
// carries; nothing for any other name.
std::optional<std::pair<pid_t, std::string_view>> staging_owner(std::string_view entry, std::string_view name) {
  if (entry.size() < name.size() + 2 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[name.size() + 1] != '.')
    return std::nullopt;
  std::string_view rest = entry.substr(name.size() + 2);  // "<pid>.<n><suffix>"
  std::string_view suffix;
  for (std::string_view s : {std::string_view(".tmp"), std::string_view(".new"), std::string_view(".old")}) {
    if (rest.ends_with(s)) suffix = s;
  }
  if (suffix.empty()) return std::nullopt;
  rest.remove_suffix(suffix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
  const std::string_view pid_text = rest.substr(0, dot), counter = rest.substr(dot + 1);
  for (char c : counter)
    if (c < '0' || c > '9') return std::nullopt;
  long long pid = 0;
  const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
  return std::pair{static_cast<pid_t>(pid), suffix};
}

// The process id of a temporary name ".<any name>.<pid>.<n>.tmp" or ".new" (never a backup);
// nothing for any other name.
std::optional<pid_t> temporary_owner(std::string_view entry) {
  if (!entry.ends_with(".tmp") && !entry.ends_with(".new")) return std::nullopt;
  std::string_view rest = entry.substr(0, entry.size() - 4);  // ".<name>.<pid>.<n>"
  const std::size_t counter_dot = rest.rfind('.');
  if (counter_dot == std::string_view::npos) return std::nullopt;
  const std::size_t pid_dot = rest.rfind('.', counter_dot == 0 ? 0 : counter_dot - 1);
  // A leading dot, a name of at least one character, then the two numbers.
  if (pid_dot == std::string_view::npos || pid_dot < 2 || entry[0] != '.') return std::nullopt;
  return staging_owner(entry, rest.substr(1, pid_dot - 1)).transform([](const auto& owner) { return owner.first; });
}

// Whether no process of that id runs any more (a process of another user still counts as running).
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Flushes the folder's entry list, so a finished rename survives a power cut. Best effort: the new
// content is in place either way, and a failure here says nothing about it.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path folder_of(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

StepResult write_through_temp(const fs::path& target, std::string_view bytes, std::optional<mode_t> file_mode,
                              bool owner_only, const detail::RenameFn& rename) {
  const fs::path folder = folder_of(target);
  Result<void> folder_ready = create_private_folders(folder);
  // A secret may not land in a folder that others can list or enter.
  if (folder_ready && owner_only) folder_ready = make_folder_private(folder);
  if (!folder_ready) return std::unexpected(failed_at(AtomicWriteStep::CreateFolder, std::move(folder_ready).error()));
  remove_stale_staging_files(target);

  const WriteUnderWay under_way;
  fs::path temp = atomic_write_temp_path(target, ".tmp");
  StepResult r = write_temp(temp, bytes, replacement_mode(target, file_mode));
  if (r) {
    if (auto replaced = detail::replace_with(temp, target, rename); !replaced)
      r = std::unexpected(failed_at(AtomicWriteStep::Replace, std::move(replaced).error()));
  }
  if (!r) {
    ::unlink(temp.c_str());
    return r;
  }
  sync_folder(folder);
  return r;
}

Result<void> without_step(StepResult r) {
  if (!r) return std::unexpected(std::move(r).error().error);
  return {};
}

}  // namespace

namespace detail {

int posix_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<void> replace_with(const fs::path& temp, const fs::path& target, const RenameFn& rename) {
  int first = rename(temp, target);
  if (first == 0) return {};

  // Some targets refuse to be replaced but may still be moved away (a file held open elsewhere);
  // move the old content to a backup name, put the new file in place, then drop the backup.
  // A folder is never moved aside: replacing a folder by a file is not what a write means.
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::unexpected(os_error(first));

  fs::path backup = atomic_write_temp_path(target, ".old");
  if (int err = rename(target, backup); err != 0) return std::unexpected(os_error(err));
  if (int err = rename(temp, target); err != 0) {
    rename(backup, target);  // best effort: otherwise the old content stays in the backup file
    return std::unexpected(os_error(err));
  }
  ::unlink(backup.c_str());
  return {};
}

Result<void> atomic_write_with(const fs::path& target, std::string_view bytes,
                               const RenameFn& rename) {
  return without_step(write_through_temp(target, bytes, std::nullopt, false, rename));
}

}  // namespace detail

void remove_stale_staging_files(const fs::path& target) {
  const fs::path folder = folder_of(target);
  const std::string name = staging_base_name(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    // The target's own staging files, and the temporary files of any other name: a temporary file
    // never became its target, so a killed writer's one is only litter, also where each file is
    // written once under a fresh name (a store of one file a record) and no later write of it
    // would clear it. Another name's backup may be the only copy of its content: it stays.
    std::optional<pid_t> owner;
    if (const auto own = staging_owner(entry->d_name, name)) owner = own->first;
    else owner = temporary_owner(entry->d_name);
    if (!owner || *owner == ::getpid() || !process_gone(*owner)) continue;
    stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  struct stat st;
  const bool target_there = ::lstat(target.c_str(), &st) == 0;
  for (const std::string& entry : stale) {
    // A backup is the only copy of the old content when its writer died between the two renames
    // and the target is missing; it stays then.
    if (entry.ends_with(".old") && !target_there) continue;
    ::unlink((folder / entry).c_str());
  }
}

void settle_atomic_writes(std::chrono::milliseconds limit) {
  auto& state = writes_under_way();
  std::unique_lock lock(state.mu);
  state.ending = true;
  state.changed.wait_for(lock, limit, [&] { return state.count == 0; });
}

void sync_folder_of(const fs::path& file) { sync_folder(folder_of(file)); }

fs::path atomic_write_temp_path(const fs::path& target, std::string_view suffix) {
  const std::string name = staging_base_name(target);
  std::uint64_t n = write_counter.fetch_add(1);
  std::string temp_name = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(n);
  temp_name += suffix;
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(temp_name) : folder / temp_name;
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes) {
  return without_step(atomic_write_stepwise(target, bytes));
}

std::expected<void, AtomicWriteFailure> atomic_write_stepwise(const fs::path& target, std::string_view bytes) {
  return write_through_temp(target, bytes, std::nullopt, false, detail::posix_rename);
}

Result<void> atomic_write_bytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
  return atomic_write(target,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<void> atomic_write_str(const fs::path& target, std::string_view text) {
  return atomic_write(target, text);
}

Result<void> atomic_write_owner_only(const fs::path& target, std::string_view bytes) {
  return without_step(write_through_temp(target, bytes, mode_t{0600}, true, detail::posix_rename));
}

}  // namespace zelt::base
