// The concrete streams behind AnyStream (any_stream.hpp), for any_stream_plain.cpp and
// any_stream_tls.cpp: each instantiates this for its stream, so the few operations of that stream
// are compiled in its own file. Included only by those two files (the TLS one includes Beast's
// TLS teardown first).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "base/asio/any_stream.hpp"

namespace zelt::asio {

template <class Stream>
class ConcreteStream : public AnyStream::Impl {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, boost::beast::tcp_stream>;

  template <class... Args>
  explicit ConcreteStream(Args&&... args) : stream_(std::forward<Args>(args)...) {}

  boost::beast::tcp_stream& lowest() override { return boost::beast::get_lowest_layer(stream_); }
  bool tls() const override { return kTls; }
  void handshake(Done done) override {
    if constexpr (kTls) {
      stream_.async_handshake(boost::asio::ssl::stream_base::server, std::move(done));
    } else {
      complete_at_once(std::move(done));
    }
  }
  bool client_handshake(const std::string& host, Done done) override {
    if constexpr (kTls) {
      if (!SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str())) return false;
      stream_.set_verify_callback(boost::asio::ssl::host_name_verification(host));
      stream_.async_handshake(boost::asio::ssl::stream_base::client, std::move(done));
    } else {
      complete_at_once(std::move(done));
    }
    return true;
  }
  // The operation keeps its own copy of the buffer list (the bytes stay the caller's).
  void read_some(std::vector<boost::asio::mutable_buffer> buffers, DoneBytes done) override {
    stream_.async_read_some(buffers, std::move(done));
  }
  void write_some(std::vector<boost::asio::const_buffer> buffers, DoneBytes done) override {
    stream_.async_write_some(buffers, std::move(done));
  }
  void teardown(boost::beast::role_type role, boost::system::error_code& ec) override {
    using boost::beast::websocket::teardown;
    teardown(role, stream_, ec);
  }
  void async_teardown(boost::beast::role_type role, Done done) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream_, std::move(done));
  }

 private:
  // A plain stream's handshake: done, from the stream's executor as an operation would be.
  void complete_at_once(Done done) {
    boost::asio::post(stream_.get_executor(), [done = std::move(done)]() mutable { done(boost::system::error_code{}); });
  }

  Stream stream_;
};

}  // namespace zelt::asio
