// The gateway session over plain TCP ("ws" addresses: loopback gateways, relays).
#include <boost/beast/websocket.hpp>

#include "ai/discord_gateway/gateway_session_impl.hpp"

namespace zelt::discord_gateway {
namespace detail {

template <>
struct GatewayStreamSteps<beast::tcp_stream> {
  struct Context {};
  template <class Executor>
  static websocket::stream<beast::tcp_stream> make_stream(Executor executor, Context&) {
    return websocket::stream<beast::tcp_stream>(executor);
  }
  static void after_connect(GatewaySession<beast::tcp_stream>& session) { session.upgrade({}); }
};

}  // namespace detail

std::string run_plain_gateway_session(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                                      const GatewaySessionOptions& options) {
  detail::GatewayStreamSteps<detail::beast::tcp_stream>::Context context;
  auto session = std::make_shared<detail::GatewaySession<detail::beast::tcp_stream>>(loop, std::move(endpoint),
                                                                                    std::move(token), options, context);
  std::future<std::string> ended = session->start();
  session.reset();
  return ended.get();
}

}  // namespace zelt::discord_gateway
