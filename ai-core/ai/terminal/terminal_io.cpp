#include "ai/terminal/terminal_io.hpp"

#include <stdio.h>

#include <cstdio>
#include <cstdlib>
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
      // The C library's line reader rather than std::cin: the standard streams would be set up at
      // every start of the program for this one reader.
      .read_line = []() -> std::optional<std::string> {
        char* buffer = nullptr;
        std::size_t capacity = 0;
        const ssize_t length = ::getline(&buffer, &capacity, stdin);
        std::optional<std::string> line;
        if (length >= 0) line.emplace(buffer, static_cast<std::size_t>(length));
        std::free(buffer);
        if (!line) return std::nullopt;
        if (!line->empty() && line->back() == '\n') line->pop_back();
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return line;
      },
      .write_out = [](std::string_view text) { write_flushed(stdout, text); },
      .write_err = [](std::string_view text) { write_flushed(stderr, text); },
  };
}

}  // namespace zelt::terminal
