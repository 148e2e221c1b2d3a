// The gateway session over TLS ("wss"), verifying the gateway against the system's root
// certificates (OpenSSL's default paths) and its host name.
#include <openssl/ssl.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "ai/discord_gateway/gateway_session_impl.hpp"

namespace zelt::discord_gateway {
namespace detail {

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <>
struct GatewayStreamSteps<TlsStream> {
  using Context = asio::ssl::context;
  template <class Executor>
  static websocket::stream<TlsStream> make_stream(Executor executor, Context& context) {
    return websocket::stream<TlsStream>(executor, context);
  }
  static void after_connect(GatewaySession<TlsStream>& session) {
    TlsStream& tls = session.stream().next_layer();
    const std::string& host = session.endpoint().host;
    if (!SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()))
      return session.finish(connect_failure("TLS server name refused"));
    tls.set_verify_callback(asio::ssl::host_name_verification(host));
    tls.async_handshake(asio::ssl::stream_base::client,
                        [self = session.shared_from_this()](beast::error_code ec) { self->upgrade(ec); });
  }
};

}  // namespace detail

std::string run_tls_gateway_session(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                                    const GatewaySessionOptions& options) {
  namespace asio = boost::asio;
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  if (ec) return detail::connect_failure("no native root CA certificates found (errors: " + ec.message() + ")");
  context->set_verify_mode(asio::ssl::verify_peer);
  auto session = std::make_shared<detail::GatewaySession<detail::TlsStream>>(loop, std::move(endpoint),
                                                                            std::move(token), options, *context);
  session->keep_alive(context);  // the stream's last handlers may run after this returns
  std::future<std::string> ended = session->start();
  session.reset();
  return ended.get();
}

}  // namespace zelt::discord_gateway
