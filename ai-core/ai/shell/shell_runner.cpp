#include "ai/shell/shell_runner.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/text_decoding.hpp"
#include "base/text_truncate.hpp"

namespace zelt::shell {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(40);

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One stream's bytes: all of them up to the bound, then the head and a rolling tail.
class BoundedBuffer {
 public:
  void append(std::string_view bytes) {
    if (!overflowed_ && head_.size() + bytes.size() <= kStreamKeepBytes) {
      head_.append(bytes);
      return;
    }
    if (!overflowed_) {
      overflowed_ = true;
      const std::size_t keep = kStreamKeepBytes / 2;
      const std::string all = head_ + std::string(bytes);
      head_ = all.substr(0, keep);
      tail_ = all.substr(keep);
    } else {
      tail_.append(bytes);
    }
    if (tail_.size() > kStreamKeepBytes) tail_.erase(0, tail_.size() - kStreamKeepBytes / 2);
  }

  // Cut points moved to character starts, so that each part still decodes as UTF-8.
  std::string take() {
    if (!overflowed_) return std::move(head_);
    if (tail_.size() > kStreamKeepBytes / 2) tail_.erase(0, tail_.size() - kStreamKeepBytes / 2);
    // A sequence cut off at the end of the head is dropped whole.
    std::size_t head_end = head_.size();
    for (std::size_t back = 1; back <= 4 && back <= head_.size(); ++back) {
      const auto byte = static_cast<unsigned char>(head_[head_.size() - back]);
      if (is_continuation(static_cast<char>(byte))) continue;
      const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) head_end = head_.size() - back;
      break;
    }
    std::size_t tail_start = 0;
    while (tail_start < tail_.size() && is_continuation(tail_[tail_start])) ++tail_start;
    return head_.substr(0, head_end) + std::string(base::kTruncationMarker) + tail_.substr(tail_start);
  }

 private:
  std::string head_;
  std::string tail_;
  bool overflowed_ = false;
};

// Reads `fd` to its end, or until `stop` is set, into a bounded buffer; a read error ends it.
std::string read_stream(platform::UniqueFd fd, std::shared_ptr<std::atomic<bool>> stop) {
  BoundedBuffer buffer;
  char chunk[65536];
  while (!stop->load()) {
    pollfd p{fd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(kPoll.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  return buffer.take();
}

// Writes `input` to `fd` and closes it; a reader that has gone away ends the writing.
void feed_stream(platform::UniqueFd fd, std::string input) {
  std::string_view rest = input;
  while (!rest.empty()) {
    auto written = platform::write_without_sigpipe(fd.get(), rest);
    if (!written) return;
    if (*written == 0) {
      pollfd p{fd.get(), POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(kPoll.count()));
      continue;
    }
    rest.remove_prefix(*written);
  }
}

bool eval_debug() { return std::getenv("EVAL_DEBUG") != nullptr; }


enum class Ending { Exited, Cancelled, TimedOut };

}  // namespace

std::optional<base::ExitStatus> kill_process_tree(base::Process& child) {
  (void)child.kill();
  auto status = child.wait();
  if (!status) return std::nullopt;
  return *status;
}

ShellOutcome run_shell_command_fn(base::ProcessCommand command, std::chrono::nanoseconds timeout,
                                  std::string_view display) {
  return run_shell_command_with_input(std::move(command), timeout, display, {});
}

ShellOutcome run_shell_command_with_input(base::ProcessCommand command, std::chrono::nanoseconds timeout,
                                          std::string_view display, std::string input) {
  command.creation_flags |= base::kCreateNoWindow;
  command.stdin_mode = input.empty() ? base::Stdio::null() : base::Stdio::pipe();
  command.stdout_mode = base::Stdio::pipe();
  command.stderr_mode = base::Stdio::pipe();
  auto started = base::Process::start(command);
  if (!started) return std::unexpected(fmt::format("命令启动失败: {}", started.error().message));
  base::Process& child = *started;

  // The input goes on a thread of its own, so a child that reads late never stalls the polling;
  // the writer ends when all is written or the child and its group are gone.
  std::future<void> feeder;
  if (auto fd = child.take_stdin(); fd.get() >= 0)
    feeder = std::async(std::launch::async, feed_stream, std::move(fd), std::move(input));

  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::future<std::string> out_reader;
  std::future<std::string> err_reader;
  if (auto fd = child.take_stdout(); fd.get() >= 0)
    out_reader = std::async(std::launch::async, read_stream, std::move(fd), stop);
  if (auto fd = child.take_stderr(); fd.get() >= 0)
    err_reader = std::async(std::launch::async, read_stream, std::move(fd), stop);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Ending ending = Ending::TimedOut;
  base::ExitStatus status;
  for (;;) {
    if (auto ended = child.try_wait()) {
      status = *ended;
      ending = Ending::Exited;
      break;
    }
    if (tools::current_turn_cancelled()) {
      if (eval_debug()) std::fputs("--- [shell] turn_cancelled observed\n", stderr);
      kill_process_tree(child);
      ending = Ending::Cancelled;
      break;
    }
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    kill_process_tree(child);
    ending = Ending::TimedOut;
    break;
  }

  // The pipes close when the child and its group are gone; a descendant that left the group, or
  // that outlives a child which exited by itself, gets the grace and is then no longer waited for.
  const auto grace_end = std::chrono::steady_clock::now() + kReaderGrace;
  for (auto* reader : {&out_reader, &err_reader})
    if (reader->valid()) reader->wait_until(grace_end);
  stop->store(true);
  auto collect = [](std::future<std::string>& reader) -> std::string {
    if (!reader.valid()) return {};
    try {
      return reader.get();
    } catch (...) {
      return {};
    }
  };
  const std::string out = collect(out_reader);
  const std::string err = collect(err_reader);
  if (feeder.valid()) feeder.wait();

  switch (ending) {
    case Ending::Exited:
      return fmt::format("exit={}\nstdout:\n{}\nstderr:\n{}", status.code.value_or(-1),
                         base::decode_process_output(out), base::decode_process_output(err));
    case Ending::Cancelled:
      return std::unexpected(fmt::format(
          "⏹ 命令被**用户中止**（已终止进程树，结果不再采信）。不要原样重试。\n命令: {}", display));
    case Ending::TimedOut: break;
  }
  return std::unexpected(
      fmt::format("命令执行超时（超过 {} 秒），已终止进程。长时间运行的任务请在终端中手动执行。\n命令: {}",
                  std::chrono::duration_cast<std::chrono::seconds>(timeout).count(), display));
}

}  // namespace zelt::shell
