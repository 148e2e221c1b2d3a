// The listener's stream over plain TCP: Beast's TCP stream operations, compiled here once.
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "agent/server/any_stream.hpp"

namespace zelt::server {

namespace {

class PlainImpl : public AnyStream::Impl {
 public:
  explicit PlainImpl(boost::beast::tcp_stream tcp) : tcp_(std::move(tcp)) {}

  boost::beast::tcp_stream& lowest() override { return tcp_; }
  bool tls() const override { return false; }
  void handshake(Done done) override {
    boost::asio::post(tcp_.get_executor(), [done = std::move(done)]() mutable { done(boost::system::error_code{}); });
  }
  // The operation keeps its own copy of the buffer list (the bytes stay the caller's).
  void read_some(std::vector<boost::asio::mutable_buffer> buffers, DoneBytes done) override {
    tcp_.async_read_some(buffers, std::move(done));
  }
  void write_some(std::vector<boost::asio::const_buffer> buffers, DoneBytes done) override {
    tcp_.async_write_some(buffers, std::move(done));
  }
  void teardown(boost::beast::role_type role, boost::system::error_code& ec) override {
    using boost::beast::websocket::teardown;
    teardown(role, tcp_, ec);
  }
  void async_teardown(boost::beast::role_type role, Done done) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, tcp_, std::move(done));
  }

 private:
  boost::beast::tcp_stream tcp_;
};

}  // namespace

AnyStream plain_stream(boost::beast::tcp_stream tcp) { return AnyStream(std::make_unique<PlainImpl>(std::move(tcp))); }

}  // namespace zelt::server
