// The definition behind the opaque TlsServerConfig, shared by the configuration builder and the
// listener only (it pulls in Asio's TLS layer).
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "agent/server/tls_config.hpp"

namespace zelt::server {

struct TlsServerConfig {
  boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
};

}  // namespace zelt::server
