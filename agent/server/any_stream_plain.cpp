// The listener's stream over plain TCP: Beast's TCP stream operations, compiled here once.
#include "agent/server/any_stream_impl.hpp"

namespace zelt::server {

AnyStream plain_stream(boost::beast::tcp_stream tcp) {
  return AnyStream(std::make_unique<ConcreteStream<boost::beast::tcp_stream>>(std::move(tcp)));
}

}  // namespace zelt::server
