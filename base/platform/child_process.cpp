#include "base/platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zelt::platform {
namespace {

std::error_code os_error(int code) { return {code, std::system_category()}; }

// Process descriptors through the system calls themselves: the C library's wrappers are missing
// or unusable from C++ in some of the library versions we build against.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signal_process_fd(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// The children launched with end_at_exit that are still owned, killed by the process's exit
// handler. A child leaves the list before it is collected, so the handler never signals a number
// the system may have given to another process. Never destroyed: the handler runs during exit.
struct ExitList {
  struct Entry {
    pid_t pid;
    bool own_session;
    pid_t owner;  // the process that launched it: a forked copy of this process exits alone
  };
  std::mutex mu;
  std::vector<Entry> children;
};

ExitList& exit_list() {
  static auto* list = new ExitList;
  return *list;
}

void kill_listed_children() {
  ExitList& list = exit_list();
  std::lock_guard lock(list.mu);
  const pid_t self = ::getpid();
  for (const auto& child : list.children)
    if (child.owner == self) (void)::kill(child.own_session ? -child.pid : child.pid, SIGKILL);
}

void list_for_exit(pid_t pid, bool own_session) {
  static std::once_flag handler;
  std::call_once(handler, [] { std::atexit(kill_listed_children); });
  ExitList& list = exit_list();
  std::lock_guard lock(list.mu);
  list.children.push_back({pid, own_session, ::getpid()});
}

void unlist_for_exit(pid_t pid) {
  ExitList& list = exit_list();
  std::lock_guard lock(list.mu);
  std::erase_if(list.children, [pid](const ExitList::Entry& entry) { return entry.pid == pid; });
}

// posix_spawn wants mutable, null-terminated pointer arrays; the strings stay owned by `texts`.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

ChildExit decode_status(int status) {
  if (WIFEXITED(status)) return ChildExit{.code = WEXITSTATUS(status), .signal = std::nullopt};
  if (WIFSIGNALED(status)) return ChildExit{.code = std::nullopt, .signal = WTERMSIG(status)};
  return ChildExit{};
}

// Milliseconds left until `deadline`, rounded up so a poll never wakes just before it.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ChildLaunch& launch) {
  SpawnActions actions;
  int rc = 0;
  if (launch.stdin_fd >= 0) rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), launch.stdin_fd, 0);
  if (launch.stdout_fd >= 0) rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), launch.stdout_fd, 1);
  if (launch.stderr_fd >= 0) rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), launch.stderr_fd, 2);
  if (launch.stderr_to_stdout) rc = rc ? rc : ::posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  if (launch.working_dir)
    rc = rc ? rc : ::posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_dir->c_str());
  if (rc != 0) return std::unexpected(os_error(rc));

  // The child starts with no blocked signals and default dispositions: an ignored SIGPIPE or a
  // blocked SIGINT of ours would otherwise carry over the exec and change how the child behaves.
  SpawnAttributes attr;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.session == ChildSession::New) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setsigmask(attr.get(), &no_signals);
  ::posix_spawnattr_setsigdefault(attr.get(), &all_signals);
  ::posix_spawnattr_setflags(attr.get(), flags);

  std::vector<std::string> argv = launch.argv;
  if (argv.empty()) argv.push_back(launch.program);
  auto argv_c = c_strings(argv);
  auto env_c = c_strings(launch.environment);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, launch.program.c_str(), actions.get(), attr.get(), argv_c.data(),
                     env_c.data());
  if (rc == ENOEXEC) {
    // A script without an interpreter line: run it with the standard shell, arguments unchanged.
    std::vector<std::string> shell_argv{"/bin/sh", launch.program};
    shell_argv.insert(shell_argv.end(), argv.begin() + 1, argv.end());
    auto shell_argv_c = c_strings(shell_argv);
    rc = ::posix_spawn(&pid, "/bin/sh", actions.get(), attr.get(), shell_argv_c.data(),
                       env_c.data());
  }
  if (rc != 0) return std::unexpected(os_error(rc));

  // The pid stays ours until we collect the child, so opening its descriptor now cannot race
  // with the reuse of the number. Kernels without it fall back to polling.
  UniqueFd exit_fd(open_process_fd(pid));
  const bool own_session = launch.session == ChildSession::New;
  if (launch.end_at_exit) list_for_exit(pid, own_session);
  return ChildProcess(pid, std::move(exit_fd), own_session, launch.end_at_exit);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_fd_(std::move(other.exit_fd_)),
      own_session_(other.own_session_),
      end_at_exit_(other.end_at_exit_),
      exit_(std::move(other.exit_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_collect();
    pid_ = std::exchange(other.pid_, -1);
    exit_fd_ = std::move(other.exit_fd_);
    own_session_ = other.own_session_;
    end_at_exit_ = other.end_at_exit_;
    exit_ = std::move(other.exit_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_collect(); }

void ChildProcess::kill_and_collect() {
  if (pid_ < 0 || exit_) return;
  (void)send_signal(SIGKILL);
  (void)collect(0);
}

std::optional<ChildExit> ChildProcess::collect(int options) {
  if (end_at_exit_) {
    // Waited for without collecting, so that the number stays ours while it leaves the list.
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (options & WNOHANG));
    } while (r < 0 && errno == EINTR);
    if (r != 0 || info.si_pid == 0) return std::nullopt;
    unlist_for_exit(pid_);
    end_at_exit_ = false;
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return std::nullopt;
  exit_ = decode_status(status);
  exit_fd_.reset();
  return exit_;
}

bool ChildProcess::has_exited() const {
  if (exit_) return true;
  if (pid_ < 0) return false;
  if (exit_fd_) {
    pollfd p{.fd = exit_fd_.get(), .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 0) > 0;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid != 0;
}

std::optional<ChildExit> ChildProcess::try_wait() {
  if (exit_) return exit_;
  if (pid_ < 0) return std::nullopt;
  return collect(WNOHANG);
}

std::expected<std::optional<ChildExit>, std::error_code> ChildProcess::wait(
    std::optional<std::chrono::milliseconds> timeout) {
  if (exit_) return exit_;
  if (pid_ < 0) return std::unexpected(os_error(ECHILD));
  if (!timeout) {
    if (auto e = collect(0)) return e;
    return std::unexpected(os_error(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + *timeout;
  if (exit_fd_) {
    while (true) {
      pollfd p{.fd = exit_fd_.get(), .events = POLLIN, .revents = 0};
      int n = ::poll(&p, 1, remaining_ms(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(os_error(errno));
      if (n == 0) return std::optional<ChildExit>();
      if (auto e = collect(0)) return e;
      return std::unexpected(os_error(errno));
    }
  }
  while (true) {
    errno = 0;
    if (auto e = collect(WNOHANG)) return e;
    if (errno != 0) return std::unexpected(os_error(errno));
    if (remaining_ms(deadline) == 0) return std::optional<ChildExit>();
    timespec step{.tv_sec = 0, .tv_nsec = 5'000'000};
    ::nanosleep(&step, nullptr);
  }
}

std::expected<void, std::error_code> ChildProcess::send_signal(int signal) {
  if (pid_ < 0 || exit_) return {};
  int r;
  if (own_session_)
    r = ::kill(-pid_, signal);
  else if (exit_fd_)
    r = signal_process_fd(exit_fd_.get(), signal);
  else
    r = ::kill(pid_, signal);
  // An ended child that is not yet collected, or a group whose members are all gone, is not an
  // error: there is nothing left to signal.
  if (r != 0 && errno != ESRCH) return std::unexpected(os_error(errno));
  return {};
}

void ChildProcess::detach() && {
  if (pid_ < 0 || exit_) return;
  const int pid = std::exchange(pid_, -1);
  exit_fd_.reset();
  if (std::exchange(end_at_exit_, false)) unlist_for_exit(pid);
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child still runs; it is merely left uncollected until we exit.
  }
}

std::expected<void, std::error_code> keep_from_children(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto r = above_standard_streams(std::move(read_end));
  if (!r) return std::unexpected(r.error());
  auto w = above_standard_streams(std::move(write_end));
  if (!w) return std::unexpected(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

std::expected<UniqueFd, std::error_code> above_standard_streams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return std::unexpected(os_error(errno));
  return UniqueFd(moved);
}

std::expected<std::size_t, std::error_code> write_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);

  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int error = n < 0 ? errno : 0;
  // The blocked SIGPIPE this write raised is taken back before the mask is restored, so it is
  // never delivered; one that was pending before the write belongs to someone else and stays.
  if (error == EPIPE && !already_pending) {
    timespec zero{};
    while (::sigtimedwait(&pipe_signal, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  if (error == EAGAIN || error == EWOULDBLOCK) return 0;
  if (error != 0) return std::unexpected(os_error(error));
  return static_cast<std::size_t>(n);
}

}  // namespace zelt::platform
