// The hand-over of one upgraded connection from the HTTP listener to the WebSocket code: the
// stream (plain TCP, or TLS over it) with its upgrade request, and the two hooks through which
// the listener keeps track of it until it ends. Included only by the Beast translation units.
#pragma once

#include <functional>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/asio/any_stream.hpp"

namespace zelt::server {

struct UpgradedConnection {
  zelt::asio::AnyStream stream;
  boost::beast::http::request<boost::beast::http::string_body> request;
  // The receiver tells the listener how to close the connection when the server shuts down; the
  // closer may be called on any thread.
  std::function<void(std::function<void()> close_now)> set_closer;
  // The receiver calls this once when the connection has ended.
  std::function<void()> ended;
};

}  // namespace zelt::server
