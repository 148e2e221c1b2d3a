// The stream over TLS: Beast's TLS stream operations, compiled here once.
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/asio/any_stream_impl.hpp"

namespace zelt::asio {

AnyStream tls_stream(boost::beast::tcp_stream tcp, boost::asio::ssl::context& context) {
  return AnyStream(std::make_unique<ConcreteStream<boost::beast::ssl_stream<boost::beast::tcp_stream>>>(std::move(tcp), context));
}

}  // namespace zelt::asio
