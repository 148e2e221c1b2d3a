// The listener's stream over TLS: Beast's TLS stream operations, compiled here once.
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "agent/server/any_stream.hpp"

namespace zelt::server {

namespace {

class TlsImpl : public AnyStream::Impl {
 public:
  TlsImpl(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context) : tls_(std::move(tcp), context) {}

  boost::beast::tcp_stream& lowest() override { return boost::beast::get_lowest_layer(tls_); }
  bool tls() const override { return true; }
  void handshake(Done done) override { tls_.async_handshake(boost::asio::ssl::stream_base::server, std::move(done)); }
  // The operation keeps its own copy of the buffer list (the bytes stay the caller's).
  void read_some(std::vector<boost::asio::mutable_buffer> buffers, DoneBytes done) override {
    tls_.async_read_some(buffers, std::move(done));
  }
  void write_some(std::vector<boost::asio::const_buffer> buffers, DoneBytes done) override {
    tls_.async_write_some(buffers, std::move(done));
  }
  void teardown(boost::beast::role_type role, boost::system::error_code& ec) override {
    using boost::beast::websocket::teardown;
    teardown(role, tls_, ec);
  }
  void async_teardown(boost::beast::role_type role, Done done) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, tls_, std::move(done));
  }

 private:
  boost::beast::ssl_stream<boost::beast::tcp_stream> tls_;
};

}  // namespace

AnyStream tls_stream(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context) {
  return AnyStream(std::make_unique<TlsImpl>(std::move(tcp), context));
}

}  // namespace zelt::server
