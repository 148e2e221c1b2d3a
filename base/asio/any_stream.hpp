// The byte stream of one connection, plain TCP or TLS over it, chosen at run time: the server's
// connections and the program's WebSocket clients. The HTTP and the WebSocket code (Beast's
// composed operations) are compiled once over this type; only any_stream_plain.cpp and
// any_stream_tls.cpp compile the operations of the concrete streams, each for one handler type.
// Compiling Beast's code once per concrete stream and per lambda was most of the compile time of
// the server and of the Discord gateway. Included only by the Beast translation units.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "base/asio/erased_handler.hpp"

namespace zelt::asio {

class AnyStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  // What a concrete stream does; the operations complete as the concrete stream's would.
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual boost::beast::tcp_stream& lowest() = 0;
    virtual bool tls() const = 0;
    // The server side of the TLS handshake (a plain stream completes at once without error).
    virtual void handshake(Done done) = 0;
    // The client side of the TLS handshake with `host`: names it to the server (SNI) and checks
    // the server's certificate against it. False, with nothing started, when the TLS layer
    // refuses the name. A plain stream completes at once without error.
    virtual bool client_handshake(const std::string& host, Done done) = 0;
    virtual void read_some(std::vector<boost::asio::mutable_buffer> buffers, DoneBytes done) = 0;
    virtual void write_some(std::vector<boost::asio::const_buffer> buffers, DoneBytes done) = 0;
    // The WebSocket close's end of the stream, as Beast does it for the concrete stream.
    virtual void teardown(boost::beast::role_type role, boost::system::error_code& ec) = 0;
    virtual void async_teardown(boost::beast::role_type role, Done done) = 0;
  };

  explicit AnyStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

  executor_type get_executor() { return impl_->lowest().get_executor(); }
  // The TCP stream below (Beast's get_lowest_layer finds it here).
  boost::beast::tcp_stream& next_layer() { return impl_->lowest(); }
  bool tls() const { return impl_->tls(); }
  Impl& impl() { return *impl_; }
  // See Impl::client_handshake.
  bool client_handshake(const std::string& host, Done done) { return impl_->client_handshake(host, std::move(done)); }

  template <class Handler>
  auto async_handshake(Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code)>(
        [this](auto h) { impl_->handshake(Done(std::move(h))); }, handler);
  }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const MutableBuffers& b) {
          impl_->read_some(std::vector<boost::asio::mutable_buffer>(boost::asio::buffer_sequence_begin(b),
                                                                    boost::asio::buffer_sequence_end(b)),
                           DoneBytes(std::move(h)));
        },
        handler, buffers);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto h, const ConstBuffers& b) {
          impl_->write_some(std::vector<boost::asio::const_buffer>(boost::asio::buffer_sequence_begin(b),
                                                                   boost::asio::buffer_sequence_end(b)),
                            DoneBytes(std::move(h)));
        },
        handler, buffers);
  }

 private:
  std::unique_ptr<Impl> impl_;
};

// The stream over plain TCP (any_stream_plain.cpp).
AnyStream plain_stream(boost::beast::tcp_stream tcp);
// The stream over TLS on `tcp`, before its handshake (any_stream_tls.cpp); `context` must outlive it.
AnyStream tls_stream(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context);

// Beast's WebSocket code finds these by argument-dependent lookup.
inline void teardown(boost::beast::role_type role, AnyStream& stream, boost::system::error_code& ec) {
  stream.impl().teardown(role, ec);
}
template <class Handler>
void async_teardown(boost::beast::role_type role, AnyStream& stream, Handler&& handler) {
  stream.impl().async_teardown(role, Done(std::forward<Handler>(handler)));
}

}  // namespace zelt::asio
