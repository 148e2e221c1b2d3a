#include "ai/terminal/terminal_io.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace zelt::terminal {

namespace {

// Keeps a write from two threads (the stream thread and the chat's own) from interleaving.
std::mutex& write_mutex() {
  static std::mutex mu;
  return mu;
}

void write_flushed(std::FILE* stream, std::string_view text) {
  std::lock_guard lock(write_mutex());
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

TerminalIo standard_terminal_io() {
  return TerminalIo{
      .read_line = []() -> std::optional<std::string> {
        std::string line;
        if (!std::getline(std::cin, line)) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      },
      .write_out = [](std::string_view text) { write_flushed(stdout, text); },
      .write_err = [](std::string_view text) { write_flushed(stderr, text); },
  };
}

}  // namespace zelt::terminal
