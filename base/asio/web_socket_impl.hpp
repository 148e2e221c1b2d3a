// The inside of WebSocket (web_socket.hpp): Beast's WebSocket stream over AnyStream, for the two
// files that compile its operations. Included only by those files.
#pragma once

#include <utility>

#include <boost/beast/websocket/stream.hpp>

#include "base/asio/any_stream.hpp"
#include "base/asio/web_socket.hpp"

namespace zelt::asio {

struct WebSocket::Impl {
  explicit Impl(AnyStream stream) : ws(std::move(stream)) {}
  boost::beast::websocket::stream<AnyStream> ws;
};

}  // namespace zelt::asio
