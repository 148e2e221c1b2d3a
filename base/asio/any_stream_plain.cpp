// The stream over plain TCP: Beast's TCP stream operations, compiled here once.
#include "base/asio/any_stream_impl.hpp"

namespace zelt::asio {

AnyStream plain_stream(boost::beast::tcp_stream tcp) {
  return AnyStream(std::make_unique<ConcreteStream<boost::beast::tcp_stream>>(std::move(tcp)));
}

}  // namespace zelt::asio
