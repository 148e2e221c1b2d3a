#include "base/platform/message_box.hpp"

#include <unistd.h>

#include <cerrno>

namespace zelt::platform {
namespace {

std::string_view kind_word(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Info: return "info";
    case MessageBoxKind::Warning: return "warning";
    case MessageBoxKind::Error: return "error";
  }
  return "info";
}

}  // namespace

std::string message_box_line(std::string_view caption, std::string_view text,
                             MessageBoxKind kind) {
  std::string line;
  line.reserve(caption.size() + text.size() + 16);
  line.append(caption).append(" [").append(kind_word(kind)).append("]: ").append(text);
  line.push_back('\n');
  return line;
}

void show_message_box(std::string_view caption, std::string_view text, MessageBoxKind kind) {
  // One write(2) straight to the descriptor: stdio's buffer may be in any state when the process
  // is failing, and a single write keeps the notice whole next to other writers of the stream.
  const std::string line = message_box_line(caption, text, kind);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace zelt::platform
