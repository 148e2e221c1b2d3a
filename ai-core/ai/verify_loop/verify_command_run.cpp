#include "ai/verify_loop/verify_command_run.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/shell/shell_runner.hpp"
#include "base/process.hpp"
#include "base/text_decoding.hpp"

namespace zelt::verify_loop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 8192;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One poll step: waits up to kVerifyPollStep for the child's exit descriptor. An error of the
// wait itself is the system's message.
std::optional<std::string> wait_exit_step(const base::Process& child) {
  const int fd = child.exit_fd();
  if (fd < 0) {
    std::this_thread::sleep_for(kVerifyPollStep);
    return std::nullopt;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(kVerifyPollStep.count())) < 0 && errno != EINTR) return std::strerror(errno);
  return std::nullopt;
}

PipeTail collect(std::future<PipeTail>& reader) {
  if (!reader.valid()) return {};
  try {
    return reader.get();
  } catch (...) {
    return {};
  }
}

bool finished(std::future<PipeTail>& reader) {
  return !reader.valid() || reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

std::string verify_command_text(const VerifyCommand& command) {
  std::string text = command.program;
  for (const auto& arg : command.args) {
    text += ' ';
    text += arg;
  }
  return text;
}

PipeTail read_pipe_tail(int fd, const std::atomic<bool>& stop) {
  PipeTail tail;
  char chunk[kReadChunk];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(kVerifyPollStep.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    tail.bytes.append(chunk, static_cast<std::size_t>(n));
    // Dropping in large steps keeps the copying linear in the output.
    if (tail.bytes.size() >= 2 * kPipeTailBytes) {
      tail.bytes.erase(0, tail.bytes.size() - kPipeTailBytes);
      tail.dropped = true;
    }
  }
  if (tail.bytes.size() > kPipeTailBytes) {
    tail.bytes.erase(0, tail.bytes.size() - kPipeTailBytes);
    tail.dropped = true;
  }
  if (tail.dropped) {
    std::size_t start = 0;
    while (start < tail.bytes.size() && start < 3 && is_continuation(tail.bytes[start])) ++start;
    tail.bytes.erase(0, start);
  }
  return tail;
}

std::string pipe_tail_text(const PipeTail& tail) {
  auto text = base::decode_process_output(tail.bytes);
  return tail.dropped ? std::string(kPipeTailNotice) + text : text;
}

Result<VerifyCommandOutput> run_verify_command(const fs::path& root, const VerifyCommand& command,
                                               std::uint64_t timeout_secs, const std::atomic<bool>& cancel,
                                               bool is_app_phase, const VerifyRunHooks& hooks) {
  // A project-relative script runs from the project root, not from this process's folder.
  std::string program = command.program;
  if (program.find_first_of("/\\") != std::string::npos && !fs::path(program).is_absolute())
    program = (root / program).string();
  base::ProcessCommand process = base::hidden_command(program);
  process.arguments = command.args;
  process.creation_flags |= base::kCreateNoWindow;
  process.current_dir(root);
  process.stdin_mode = base::Stdio::null();
  process.stdout_mode = base::Stdio::pipe();
  process.stderr_mode = base::Stdio::pipe();

  const auto start = hooks.now();
  auto started = base::Process::start(process);
  if (!started)
    return std::unexpected(
        Error::format("启动验证命令失败（{}）: {}", verify_command_text(command), started.error().message));
  base::Process& child = *started;

  auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto reader = [stop](platform::UniqueFd fd) {
    return std::async(std::launch::async, [stop, fd = std::move(fd)] { return read_pipe_tail(fd.get(), *stop); });
  };
  std::future<PipeTail> out_reader;
  std::future<PipeTail> err_reader;
  if (auto fd = child.take_stdout(); fd) out_reader = reader(std::move(fd));
  if (auto fd = child.take_stderr(); fd) err_reader = reader(std::move(fd));
  const auto finish_readers = [&] {
    stop->store(true);
    VerifyCommandOutput output;
    output.stdout_text = pipe_tail_text(collect(out_reader));
    output.stderr_text = pipe_tail_text(collect(err_reader));
    return output;
  };

  const auto deadline = start + std::chrono::seconds(timeout_secs);
  CommandEnding ending = CommandEnding::Exited;
  std::optional<base::ExitStatus> status;
  for (;;) {
    if (child.has_exited()) break;
    if (cancel.load()) {
      ending = CommandEnding::Cancelled;
      break;
    }
    if (hooks.now() >= deadline) {
      ending = CommandEnding::TimedOut;
      break;
    }
    if (auto error = wait_exit_step(child)) {
      shell::kill_process_tree(child);
      finish_readers();
      return std::unexpected(Error::format("等待验证命令退出失败: {}", *error));
    }
    if (hooks.on_poll) hooks.on_poll();
  }
  // What the smoke command left behind in its group ends with it; a time-out or a cancel ends the
  // whole group. A child that ended by itself is collected only after its output is read, so its
  // group stays reachable while a descendant still holds a pipe.
  if (ending != CommandEnding::Exited || is_app_phase) status = shell::kill_process_tree(child);
  if (ending == CommandEnding::Exited) {
    while (!(finished(out_reader) && finished(err_reader))) {
      if (cancel.load()) {
        ending = CommandEnding::Cancelled;
        shell::kill_process_tree(child);
        break;
      }
      if (hooks.now() >= deadline) {
        status = shell::kill_process_tree(child);
        break;
      }
      if (out_reader.valid() && !finished(out_reader))
        out_reader.wait_for(kVerifyPollStep);
      else if (err_reader.valid())
        err_reader.wait_for(kVerifyPollStep);
      if (hooks.on_poll) hooks.on_poll();
    }
    if (!status) {
      auto waited = child.wait();
      if (waited) status = *waited;
    }
  }
  auto output = finish_readers();
  output.ending = ending;
  if (ending == CommandEnding::Exited && status && status->code) output.exit_code = *status->code;
  output.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(hooks.now() - start);
  return output;
}

}  // namespace zelt::verify_loop
