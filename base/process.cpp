#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/paths.hpp"
#include "base/program_lookup.hpp"

extern char** environ;

namespace zelt::base {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

ExitStatus to_status(const platform::ChildExit& e) { return ExitStatus{e.code, e.signal}; }

Error start_error(std::string_view program, std::string_view reason) {
  return Error::format("{}: {}", program, reason);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Result<std::string> resolve_program(const ProcessCommand& command) {
  const std::string& program = command.program;
  if (program.empty()) return std::unexpected(Error("cannot start a process without a program"));
  if (program.find('/') != std::string::npos) {
    fs::path p(program);
    if (p.is_absolute()) return program;
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    if (ec) return std::unexpected(start_error(program, ec.message()));
    return (cwd / p).string();
  }
  if (auto found = augmented_path(program)) return std::move(*found);
  return std::unexpected(start_error(program, "program not found"));
}

Result<void> check_texts(const ProcessCommand& command) {
  if (has_nul(command.program)) return std::unexpected(start_error(command.program, "NUL character in the program"));
  for (const auto& a : command.arguments)
    if (has_nul(a)) return std::unexpected(start_error(command.program, "NUL character in an argument"));
  for (const auto& change : command.environment) {
    if (change.name.empty() || change.name.find('=') != std::string::npos || has_nul(change.name))
      return std::unexpected(start_error(command.program, fmt::format("invalid environment variable name \"{}\"", change.name)));
    if (change.value && has_nul(*change.value))
      return std::unexpected(start_error(command.program, fmt::format("NUL character in environment variable {}", change.name)));
  }
  return {};
}

std::vector<std::string> child_environment(const ProcessCommand& command) {
  std::vector<std::string> env;
  if (!command.clear_environment) {
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    // A process switched to another data directory hands it on: its children read the variable.
    if (auto folder = data_dir_override()) {
      const std::string prefix = "ZELT_DATA_DIR=";
      std::erase_if(env, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
      env.push_back(prefix + folder->string());
    }
  }
  for (const auto& change : command.environment) {
    const std::string prefix = change.name + "=";
    std::erase_if(env, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) env.push_back(prefix + *change.value);
  }
  return env;
}

// One standard stream made ready for the child: the descriptor it gets (none: inherit) and, for a
// pipe, the end this process keeps.
struct PreparedStream {
  UniqueFd child_end;
  UniqueFd parent_end;
  bool merge = false;
};

Result<PreparedStream> prepare_stream(const Stdio& stdio, int which, std::string_view program) {
  PreparedStream out;
  auto opened = [&](int fd, const fs::path& what) -> Result<PreparedStream> {
    if (fd < 0) return std::unexpected(start_error(program, fmt::format("{}: {}", what.string(), std::strerror(errno))));
    auto moved = platform::above_standard_streams(UniqueFd(fd));
    if (!moved) return std::unexpected(start_error(program, moved.error().message()));
    out.child_end = std::move(*moved);
    return std::move(out);
  };
  switch (stdio.mode) {
    case StdioMode::Inherit:
      return out;
    case StdioMode::Null:
      return opened(::open("/dev/null", O_RDWR | O_CLOEXEC), "/dev/null");
    case StdioMode::File:
      if (which == 0) return opened(::open(stdio.file.c_str(), O_RDONLY | O_CLOEXEC), stdio.file);
      return opened(::open(stdio.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), stdio.file);
    case StdioMode::Pipe: {
      auto pipe = platform::make_pipe();
      if (!pipe) return std::unexpected(start_error(program, pipe.error().message()));
      if (which == 0) {
        out.child_end = std::move(pipe->read_end);
        out.parent_end = std::move(pipe->write_end);
      } else {
        out.child_end = std::move(pipe->write_end);
        out.parent_end = std::move(pipe->read_end);
      }
      return out;
    }
    case StdioMode::MergeWithStdout:
      if (which != 2) return std::unexpected(start_error(program, "only standard error can be merged with standard output"));
      out.merge = true;
      return out;
  }
  return out;
}

Result<void> os_result(std::expected<void, std::error_code> r) {
  if (!r) return std::unexpected(Error(r.error().message()));
  return {};
}

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
  if (status.code) return fmt::format("exit code {}", *status.code);
  if (status.signal) return fmt::format("signal {}", *status.signal);
  return "unknown exit status";
}

Result<Process> Process::start(const ProcessCommand& command) {
  ZELT_TRY(check_texts(command));
  const std::string program = ZELT_TRY(resolve_program(command));

  auto in = ZELT_TRY(prepare_stream(command.stdin_mode, 0, command.program));
  auto out = ZELT_TRY(prepare_stream(command.stdout_mode, 1, command.program));
  auto err = ZELT_TRY(prepare_stream(command.stderr_mode, 2, command.program));

  platform::ChildLaunch launch;
  launch.program = program;
  launch.argv.push_back(command.program);
  launch.argv.insert(launch.argv.end(), command.arguments.begin(), command.arguments.end());
  launch.environment = child_environment(command);
  launch.working_dir = command.working_dir;
  launch.stdin_fd = in.child_end.get();
  launch.stdout_fd = out.child_end.get();
  launch.stderr_fd = err.child_end.get();
  launch.stderr_to_stdout = err.merge;
  launch.end_at_exit = command.end_at_exit;
  launch.session = (command.creation_flags & kCreateNoWindow) ? platform::ChildSession::New
                                                               : platform::ChildSession::Inherit;

  auto child = platform::ChildProcess::spawn(launch);
  if (!child) {
    std::string reason = child.error().message();
    if (command.working_dir && child.error() == std::errc::no_such_file_or_directory &&
        !fs::exists(*command.working_dir))
      reason = fmt::format("working folder {} does not exist", command.working_dir->string());
    return std::unexpected(start_error(command.program, reason));
  }
  Process process(std::move(*child));
  process.stdin_ = std::move(in.parent_end);
  process.stdout_ = std::move(out.parent_end);
  process.stderr_ = std::move(err.parent_end);
  return process;
}

std::optional<ExitStatus> Process::try_wait() {
  if (auto e = child_.try_wait()) return to_status(*e);
  return std::nullopt;
}

Result<ExitStatus> Process::wait() {
  auto r = child_.wait(std::nullopt);
  if (!r) return std::unexpected(Error(r.error().message()));
  return to_status(**r);
}

Result<std::optional<ExitStatus>> Process::wait_for(std::chrono::milliseconds timeout) {
  auto r = child_.wait(timeout);
  if (!r) return std::unexpected(Error(r.error().message()));
  if (!*r) return std::optional<ExitStatus>();
  return std::optional<ExitStatus>(to_status(**r));
}

Result<void> Process::kill() { return os_result(child_.send_signal(SIGKILL)); }
Result<void> Process::terminate() { return os_result(child_.send_signal(SIGTERM)); }

void Process::detach() && {
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  std::move(child_).detach();
}

namespace {

// Reads what `fd` has into `sink`, keeping at most `limit` bytes in it. Gives false at the end of
// the stream or on a read error, after which the stream is done.
bool drain_into(int fd, std::string& sink, const std::optional<std::size_t>& limit, bool& truncated) {
  std::array<char, 65536> buffer;
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    std::size_t keep = static_cast<std::size_t>(n);
    if (limit) {
      const std::size_t room = sink.size() < *limit ? *limit - sink.size() : 0;
      if (keep > room) {
        truncated = true;
        keep = room;
      }
    }
    sink.append(buffer.data(), keep);
  }
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

Result<CapturedOutput> run_captured(ProcessCommand command, const CaptureOptions& options) {
  command.stdout_mode = Stdio::pipe();
  if (command.stderr_mode.mode != StdioMode::MergeWithStdout) command.stderr_mode = Stdio::pipe();
  if (options.input)
    command.stdin_mode = Stdio::pipe();
  else if (command.stdin_mode.mode == StdioMode::Inherit)
    command.stdin_mode = Stdio::null();

  Process process = ZELT_TRY(Process::start(command));
  UniqueFd in = process.take_stdin();
  UniqueFd out = process.take_stdout();
  UniqueFd err = process.take_stderr();
  for (const auto* fd : {&in, &out, &err})
    if (*fd) set_nonblocking(fd->get());

  CapturedOutput result;
  std::string_view pending_input = options.input ? std::string_view(*options.input) : std::string_view();
  if (in && pending_input.empty()) in.reset();

  using Clock = std::chrono::steady_clock;
  // A flag and a plain time rather than an optional time: g++ 12 took the optional's value for
  // possibly unset where it was read under its own test.
  const bool timed = options.timeout.has_value();
  const Clock::time_point deadline = Clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));
  bool exited = false;

  while (out || err || !exited) {
    if (!exited) exited = process.has_exited();
    if (exited && in) in.reset();  // nobody reads it any more
    if (exited && !out && !err) break;

    std::vector<pollfd> fds;
    auto watch = [&fds](int fd, short events) { fds.push_back({.fd = fd, .events = events, .revents = 0}); };
    if (out) watch(out.get(), POLLIN);
    if (err) watch(err.get(), POLLIN);
    if (in) watch(in.get(), POLLOUT);
    const bool watch_exit = !exited && process.exit_fd() >= 0;
    if (watch_exit) watch(process.exit_fd(), POLLIN);

    int wait_ms = -1;
    if (timed) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000'000));
    }
    // Without an exit descriptor the end of the child is noticed by asking now and then.
    if (!exited && process.exit_fd() < 0 && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;

    int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error(std::strerror(errno)));

    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      if (out && p.fd == out.get()) {
        if (!drain_into(out.get(), result.out, options.output_limit, result.truncated)) out.reset();
      } else if (err && p.fd == err.get()) {
        if (!drain_into(err.get(), result.err, options.output_limit, result.truncated)) err.reset();
      } else if (in && p.fd == in.get()) {
        auto written = platform::write_without_sigpipe(in.get(), pending_input);
        if (!written) {
          in.reset();  // the child stopped reading; what is left of the input is dropped
        } else {
          pending_input.remove_prefix(*written);
          if (pending_input.empty()) in.reset();
        }
      }
    }

    if (timed && Clock::now() >= deadline && (out || err || !process.has_exited())) {
      result.timed_out = true;
      ZELT_TRY(process.kill());
      ZELT_TRY(process.wait());
      // What the killed processes wrote before they died is kept; anything that escaped the kill
      // and still holds the streams is not waited for.
      if (out) drain_into(out.get(), result.out, options.output_limit, result.truncated);
      if (err) drain_into(err.get(), result.err, options.output_limit, result.truncated);
      break;
    }
  }

  result.status = ZELT_TRY(process.wait());
  return result;
}

Result<int> start_detached(ProcessCommand command) {
  for (Stdio* stdio : {&command.stdin_mode, &command.stdout_mode, &command.stderr_mode}) {
    if (stdio->mode == StdioMode::Pipe)
      return std::unexpected(start_error(command.program, "a background process can't have piped streams"));
    if (stdio->mode == StdioMode::Inherit) *stdio = Stdio::null();
  }
  command.creation_flags |= kCreateNoWindow;
  Process process = ZELT_TRY(Process::start(command));
  const int pid = process.pid();
  std::move(process).detach();
  return pid;
}

}  // namespace zelt::base
