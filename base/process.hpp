// Starting child processes: the one way the system does it. A ProcessCommand (see
// process_command.hpp) is started with its argument list as the child's argument vector, never
// through a shell line built from outside text (a shell runs only when the command names one,
// as cmd_command does, because running that line is the job). On top of starting: waiting with or
// without a time limit, killing, and running a command to completion with its output captured.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/platform/child_process.hpp"
#include "base/platform/unique_fd.hpp"
#include "base/process_command.hpp"

namespace zelt::base {

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// "exit code 3", or "signal 9" for a child ended by a signal.
std::string exit_status_text(const ExitStatus& status);

// A started child. It owns the child until it has been waited for: destroying a Process whose
// child still runs kills the child (its whole process group when the command had
// kCreateNoWindow) and collects it; detach() lets a child run on deliberately. The pipe ends of
// streams the command asked to pipe are held here until taken. Move-only; one thread at a time.
class Process {
 public:
  // Starts `command`. The program is taken as a path when it holds "/" (a relative one against
  // the current folder) and is otherwise looked up with augmented_path, now; a bare name that is
  // not found is not searched for anywhere else. A program that is a script without an
  // interpreter line runs through /bin/sh. The child gets the environment, working folder and
  // standard streams the command describes, and a session of its own with kCreateNoWindow.
  // Errors, as "<program>: <reason>": an empty program, a NUL character in the program, an
  // argument or the environment, an environment name that is empty or holds "=", a program not
  // found, a stream file that can't be opened, and the operating system's start failures.
  static Result<Process> start(const ProcessCommand& command);

  int pid() const { return child_.pid(); }

  // The parent's ends of the piped streams; an empty descriptor when the stream was not piped or
  // has been taken already.
  platform::UniqueFd take_stdin() { return std::move(stdin_); }
  platform::UniqueFd take_stdout() { return std::move(stdout_); }
  platform::UniqueFd take_stderr() { return std::move(stderr_); }

  // Collects the child if it has ended; nothing while it runs.
  std::optional<ExitStatus> try_wait();
  // Waits for the child to end and collects it.
  Result<ExitStatus> wait();
  // Waits at most `timeout`; nothing when the child still runs then.
  Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);

  // SIGKILL, or SIGTERM, to the child (its process group with kCreateNoWindow). A child that has
  // already ended is not an error.
  Result<void> kill();
  Result<void> terminate();

  // Lets the child run on after this object is gone; a background thread collects it when it
  // ends, so it leaves no zombie. Pipe ends not taken are closed.
  void detach() &&;

  // For poll loops: a descriptor that becomes readable once the child has ended (-1 when the
  // system offers none), and whether it has ended, without collecting it.
  int exit_fd() const { return child_.exit_fd(); }
  bool has_exited() const { return child_.has_exited(); }

 private:
  explicit Process(platform::ChildProcess child) : child_(std::move(child)) {}

  platform::ChildProcess child_;
  platform::UniqueFd stdin_;
  platform::UniqueFd stdout_;
  platform::UniqueFd stderr_;
};

struct CaptureOptions {
  // Written to the child's standard input, which is then closed. Without it, standard input is
  // the null device unless the command says otherwise.
  std::optional<std::string> input;
  // After this long the child is killed (its group with kCreateNoWindow) and the run ends with
  // `timed_out`. None: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // At most this many bytes of each stream are kept; the rest is read and dropped. None: all.
  std::optional<std::size_t> output_limit;
};

struct CapturedOutput {
  ExitStatus status;
  std::string out;  // standard output, and standard error too when the command merges them
  std::string err;
  bool timed_out = false;
  bool truncated = false;  // a stream had more than output_limit bytes
};

// Runs `command` to completion with standard output and error captured, both read together so
// neither can fill up and stall the child. The run ends when the child has ended and both streams
// are closed (a background process that inherited them keeps the run going until it closes them
// or the time limit ends it). Errors: those of Process::start, and the operating system's while
// reading or waiting.
Result<CapturedOutput> run_captured(ProcessCommand command, const CaptureOptions& options = {});

// Starts `command` as a background process that outlives this one: a session of its own, no
// terminal, standard streams left as Inherit become the null device, and the system collects it
// when it ends. Gives its process id. Errors: those of Process::start; a piped stream is refused.
Result<int> start_detached(ProcessCommand command);

}  // namespace zelt::base
