// The WebSocket's frames: reading, writing, control frames and the close, compiled once here for
// every WebSocket of the program (the opening handshakes are in web_socket_open.cpp).
#include "base/asio/web_socket.hpp"

#include <utility>

#include "base/asio/web_socket_impl.hpp"

namespace zelt::asio {

namespace websocket = boost::beast::websocket;

WebSocket::WebSocket(AnyStream stream) : impl_(std::make_unique<Impl>(std::move(stream))) {}
WebSocket::~WebSocket() = default;

AnyStream::executor_type WebSocket::get_executor() { return impl_->ws.get_executor(); }
AnyStream& WebSocket::next_layer() { return impl_->ws.next_layer(); }

void WebSocket::set_option(const websocket::stream_base::timeout& timeout) { impl_->ws.set_option(timeout); }
void WebSocket::read_message_max(std::size_t bytes) { impl_->ws.read_message_max(bytes); }

void WebSocket::control_callback(std::function<void(ControlFrame kind, std::string_view payload)> callback) {
  impl_->ws.control_callback([callback = std::move(callback)](websocket::frame_type kind, boost::beast::string_view payload) {
    const ControlFrame frame = kind == websocket::frame_type::ping   ? ControlFrame::Ping
                               : kind == websocket::frame_type::pong ? ControlFrame::Pong
                                                                     : ControlFrame::Close;
    callback(frame, std::string_view(payload.data(), payload.size()));
  });
}

void WebSocket::text(bool text) { impl_->ws.text(text); }
bool WebSocket::got_text() const { return impl_->ws.got_text(); }

void WebSocket::async_read(boost::beast::flat_buffer& buffer, DoneBytes done) { impl_->ws.async_read(buffer, std::move(done)); }
void WebSocket::async_write(boost::asio::const_buffer bytes, DoneBytes done) {
  impl_->ws.async_write(bytes, std::move(done));
}
void WebSocket::async_ping(const websocket::ping_data& payload, Done done) { impl_->ws.async_ping(payload, std::move(done)); }
void WebSocket::async_pong(const websocket::ping_data& payload, Done done) { impl_->ws.async_pong(payload, std::move(done)); }
void WebSocket::async_close(const websocket::close_reason& reason, Done done) {
  impl_->ws.async_close(reason, std::move(done));
}

}  // namespace zelt::asio
