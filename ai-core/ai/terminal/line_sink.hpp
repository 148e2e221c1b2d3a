// The line chat's stream sink: what the turn loop reports while a turn runs, written to the
// console as it arrives. Text deltas go to standard output unchanged (one write and flush each)
// and set the shared `streamed` flag; reasoning goes to the error stream in dark grey; stream
// errors as "\n错误: {}" and status lines as "\n[{}]" to the error stream; the rest is dropped.
// The sink may be called from the provider's stream thread; copies share the flag and the list
// of status lines written.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/session/turn_request.hpp"
#include "ai/terminal/terminal_io.hpp"

namespace zelt::terminal {

// The status lines a sink wrote, until the chat takes them (any thread).
class WrittenStatuses {
 public:
  void add(std::string text);
  // The texts written since the last call, in order; the list is then empty.
  std::vector<std::string> take();

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;  // guarded by mu_
};

struct LineModeSink {
  // Set (by exchange) once a text delta was written.
  std::shared_ptr<std::atomic<bool>> streamed = std::make_shared<std::atomic<bool>>(false);
  // The status lines written: a system note with the same text was told already.
  std::shared_ptr<WrittenStatuses> statuses = std::make_shared<WrittenStatuses>();
  TerminalIo io;

  void operator()(const session::TurnEvent& event) const;
  // The sink as the turn loop takes it (sharing this sink's flag).
  session::TurnSink as_turn_sink() const;
};

}  // namespace zelt::terminal
