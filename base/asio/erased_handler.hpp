// A completion handler of fixed type for Asio and Beast operations. Each distinct handler type
// compiles a composed operation's whole chain of templates once more (for a TLS WebSocket read:
// the frame reader, the TLS layer, the socket, the timers), so the program's connections pass
// their lambdas wrapped in one of these: one chain per kind of completion instead of one per
// lambda. The wrapper has no associated executor, so the operation completes on the I/O object's
// executor as a bare lambda does: an I/O object made on a strand completes on that strand.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include <boost/system/error_code.hpp>

namespace zelt::asio {

template <class... Args>
class ErasedHandler {
 public:
  template <class F>
  explicit ErasedHandler(F f) : f_(std::move(f)) {}
  void operator()(Args... args) { f_(std::forward<Args>(args)...); }

 private:
  std::move_only_function<void(Args...)> f_;
};

// The two kinds of completion: of a wait or a handshake, and of a transfer (with its byte count).
using Done = ErasedHandler<boost::system::error_code>;
using DoneBytes = ErasedHandler<boost::system::error_code, std::size_t>;

}  // namespace zelt::asio
