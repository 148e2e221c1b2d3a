// A WebSocket over an AnyStream (plain TCP or TLS), for every WebSocket of the program and its
// tests: the IDE channel of the server, the Discord gateway's client, the tests' scripted gateway.
// Beast's WebSocket code is compiled once for all of them, in web_socket.cpp (the frames) and
// web_socket_open.cpp (the opening handshakes), instead of once per stream type and per handler in
// every file that speaks WebSocket. The operations are Beast's own and behave as Beast documents
// them (one read and one write in flight at a time, on the stream's executor; they complete on
// that executor, so a stream made on a strand completes on the strand). Included only by the
// Beast translation units.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"

namespace zelt::asio {

// The control frames a WebSocket receives (Beast's frame_type).
enum class ControlFrame { Close, Ping, Pong };

class WebSocket {
 public:
  explicit WebSocket(AnyStream stream);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  AnyStream::executor_type get_executor();
  // The stream below (Beast's get_lowest_layer finds the TCP stream through it).
  AnyStream& next_layer();

  // Beast's options of these names.
  void set_option(const boost::beast::websocket::stream_base::timeout& timeout);
  void read_message_max(std::size_t bytes);
  // Called on the stream's executor for each control frame read, with its payload.
  void control_callback(std::function<void(ControlFrame kind, std::string_view payload)> callback);
  // Whether the next messages written are text (else binary), and whether the last one read was.
  void text(bool text);
  bool got_text() const;

  // The server's opening handshake, answering `request` (already read).
  void async_accept(const boost::beast::http::request<boost::beast::http::string_body>& request, Done done);
  // The client's opening handshake with the Host header `host` and the request target `target`.
  void async_handshake(std::string_view host, std::string_view target, Done done);

  // One whole message into `buffer`, which must live until the completion.
  void async_read(boost::beast::flat_buffer& buffer, DoneBytes done);
  // One message of `bytes` (which must live until the completion), text or binary as set by text().
  void async_write(boost::asio::const_buffer bytes, DoneBytes done);
  void async_ping(const boost::beast::websocket::ping_data& payload, Done done);
  void async_pong(const boost::beast::websocket::ping_data& payload, Done done);
  void async_close(const boost::beast::websocket::close_reason& reason, Done done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::asio
