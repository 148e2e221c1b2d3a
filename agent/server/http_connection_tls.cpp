// The listener's connections on a TLS port: HTTPS, and the redirect for plain HTTP.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "agent/server/http_listener_impl.hpp"
#include "agent/server/tls_context.hpp"
#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"

namespace zelt::server::listener_detail {

namespace {

namespace beast = boost::beast;
using zelt::asio::Done;
using zelt::asio::DoneBytes;

// The first byte of a TLS handshake record.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

// A fresh connection to a TLS listener: peeks at its first byte (leaving it in the socket) and
// hands a TLS handshake on to HTTPS; anything else gets the redirect to the https address
// and is closed. The redirect is bounded by its two waits and does not wait for a shutdown.
class FirstByte : public ConnectionBase {
 public:
  FirstByte(tcp::socket socket, HttpListener::Impl& owner)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), owner_(owner) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = me()] { self->peek(); });
  }
  void stop_when_idle() override {}
  void close_now() override {
    asio::post(stream_.get_executor(), [self = me()] { self->close(); });
  }

 private:
  std::shared_ptr<FirstByte> me() { return std::static_pointer_cast<FirstByte>(shared_from_this()); }

  void peek() {
    timer_.expires_after(owner_.options.first_byte_limit);
    timer_.async_wait(Done([self = me()](error_code ec) {
      error_code ignored;
      if (!ec && !self->closed_) self->stream_.socket().cancel(ignored);
    }));
    stream_.socket().async_receive(asio::buffer(first_), tcp::socket::message_peek,
                                   DoneBytes([self = me()](error_code ec, std::size_t n) {
                                     self->timer_.cancel();
                                     if (self->closed_) return;
                                     if (!ec && n == 1 && self->first_[0] == kTlsHandshakeRecord) return self->to_tls();
                                     self->read_plain();
                                   }));
  }

  void to_tls() {
    closed_ = true;
    start_stream_connection(owner_, zelt::asio::tls_stream(std::move(stream_), owner_.options.tls->context));
    owner_.remove(shared_from_this());
  }

  void read_plain() {
    stream_.expires_after(owner_.options.plain_read_limit);
    stream_.async_read_some(asio::buffer(request_), DoneBytes([self = me()](error_code ec, std::size_t n) {
      if (ec && ec != asio::error::eof) return self->close();  // a timeout or a read error: no answer
      self->redirect(std::string_view(self->request_.data(), n));
    }));
  }

  void redirect(std::string_view received) {
    error_code ec;
    const tcp::endpoint local = stream_.socket().local_endpoint(ec);
    std::string host = "127.0.0.1";
    if (!ec) {
      const std::string address = local.address().to_string();
      host = local.address().is_v6() ? fmt::format("[{}]:{}", address, local.port())
                                     : fmt::format("{}:{}", address, local.port());
    }
    auto reply = std::make_shared<std::string>(https_redirect_reply(received, host));
    stream_.expires_after(owner_.options.plain_read_limit);
    asio::async_write(stream_, asio::buffer(*reply), DoneBytes([self = me(), reply](error_code, std::size_t) { self->close(); }));
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
    owner_.remove(shared_from_this());
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  HttpListener::Impl& owner_;
  std::array<unsigned char, 1> first_{};
  std::array<char, 8192> request_{};
  bool closed_ = false;  // or handed on to TLS; on the strand only
};

}  // namespace

void start_tls_connection(HttpListener::Impl& owner, tcp::socket socket) {
  auto connection = std::make_shared<FirstByte>(std::move(socket), owner);
  owner.add(connection);
  connection->start();
}

}  // namespace zelt::server::listener_detail
