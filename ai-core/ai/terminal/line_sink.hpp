// The line chat's stream sink: what the turn loop reports while a turn runs, written to the
// console as it arrives. Text deltas go to standard output unchanged (one write and flush each)
// and set the shared `streamed` flag; reasoning goes to the error stream in dark grey; stream
// errors as "\n错误: {}" and status lines as "\n[{}]" to the error stream; the rest is dropped.
// The sink may be called from the provider's stream thread; copies share the flag.
#pragma once

#include <atomic>
#include <memory>

#include "ai/session/turn_request.hpp"
#include "ai/terminal/terminal_io.hpp"

namespace zelt::terminal {

struct LineModeSink {
  // Set (by exchange) once a text delta was written.
  std::shared_ptr<std::atomic<bool>> streamed = std::make_shared<std::atomic<bool>>(false);
  TerminalIo io;

  void operator()(const session::TurnEvent& event) const;
  // The sink as the turn loop takes it (sharing this sink's flag).
  session::TurnSink as_turn_sink() const;
};

}  // namespace zelt::terminal
