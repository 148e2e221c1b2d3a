// Process creation and supervision as the operating system offers it: start a program with an
// argument vector, standard streams, environment, working folder and session; wait for it with or
// without a time limit; signal it. This is the layer under base/process.hpp, which is what the
// rest of the system uses; nothing here searches for programs or reads a command line.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/platform/unique_fd.hpp"

namespace zelt::platform {

// Whether the child stays in the caller's session or starts one of its own. A child in its own
// session has no controlling terminal (the counterpart of a child without a console window), does
// not receive the terminal's signals, and leads a process group that is signalled as a whole.
enum class ChildSession { Inherit, New };

struct ChildLaunch {
  std::string program;                  // path of the file to execute; it is never searched for
  std::vector<std::string> argv;        // the child's argument vector, argv[0] first
  std::vector<std::string> environment;  // the child's complete environment, "NAME=value" each
  std::optional<std::filesystem::path> working_dir;  // none: the caller's current folder
  // Descriptors that become the child's standard input, output and error; -1 inherits the
  // caller's. They must be numbered above 2 (see make_pipe).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool stderr_to_stdout = false;  // the child's standard error is a copy of its standard output
  ChildSession session = ChildSession::Inherit;
  // The child is killed (its group when it has a session of its own) when the caller's process
  // exits normally while a ChildProcess still owns it: for a child that serves only its owner and
  // whose owner may still be busy with it at exit (a stdio server with a call running), which
  // would otherwise outlive the caller.
  bool end_at_exit = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  std::optional<int> code;
  std::optional<int> signal;
  bool operator==(const ChildExit&) const = default;
};

// A started child that this object owns until it has been waited for. The destructor of a child
// still unwaited kills it (its process group when it runs in its own session) and collects it, so
// no child outlives its owner by accident; detach() lets one run on deliberately.
//
// One thread at a time may use an object; different objects are independent.
class ChildProcess {
 public:
  // Starts the child. A file that the system cannot execute directly because it is not a binary
  // and has no interpreter line is run by /bin/sh, as the usual shells do. Signals ignored or
  // blocked by the caller are reset to their defaults in the child. Errors: the operating
  // system's, from creating the process or executing the program.
  static std::expected<ChildProcess, std::error_code> spawn(const ChildLaunch& launch);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  bool own_session() const { return own_session_; }

  // A descriptor that becomes readable once the child has ended, for poll loops; -1 when the
  // system offers none (then poll has_exited()).
  int exit_fd() const { return exit_fd_.get(); }

  // True once the child has ended; does not collect it, so its process id and group stay
  // reserved and signals still reach what is left of the group.
  bool has_exited() const;

  // Collects the child if it has ended; nothing if it still runs.
  std::optional<ChildExit> try_wait();

  // Waits until the child ends or `timeout` passes (none: no limit) and collects it. Gives
  // nothing when the time ran out. Errors: the operating system's.
  std::expected<std::optional<ChildExit>, std::error_code> wait(
      std::optional<std::chrono::milliseconds> timeout);

  // Sends `signal` to the child, or to its whole process group when it runs in its own session.
  // A child already collected is left alone and counts as success.
  std::expected<void, std::error_code> send_signal(int signal);

  // Lets the child run on by itself: a background thread collects it when it ends, so it leaves
  // no zombie behind, and this object no longer owns it.
  void detach() &&;

 private:
  ChildProcess(int pid, UniqueFd exit_fd, bool own_session, bool end_at_exit)
      : pid_(pid), exit_fd_(std::move(exit_fd)), own_session_(own_session), end_at_exit_(end_at_exit) {}
  std::optional<ChildExit> collect(int options);
  void kill_and_collect();

  int pid_ = -1;  // -1 once collected, detached or moved from
  UniqueFd exit_fd_;
  bool own_session_ = false;
  bool end_at_exit_ = false;  // listed for the kill at exit until collected or detached
  std::optional<ChildExit> exit_;
};

// Keeps a descriptor that a library opened without close-on-exec (a socket of the network
// library) from every child started afterwards: a listening socket a child inherited stayed bound
// after its server had ended, and the next server could not take the port. Errors: the system's.
std::expected<void, std::error_code> keep_from_children(int fd);

// A pipe whose two ends are close-on-exec and numbered above 2, so that they can become any
// standard stream of a child without colliding with one.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
std::expected<Pipe, std::error_code> make_pipe();

// Moves `fd` above 2 if it sits on a standard stream number, keeping it close-on-exec.
std::expected<UniqueFd, std::error_code> above_standard_streams(UniqueFd fd);

// Writes what it can of `bytes` to `fd` and gives the number of bytes written. A reader that has
// gone away gives the error EPIPE instead of ending the process with SIGPIPE.
std::expected<std::size_t, std::error_code> write_without_sigpipe(int fd, std::string_view bytes);

}  // namespace zelt::platform
