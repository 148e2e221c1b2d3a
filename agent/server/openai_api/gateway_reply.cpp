#include "agent/server/openai_api/gateway_reply.hpp"

namespace zelt::openai_api {

server::Response gateway_error_reply(const provider::GatewayError& error) {
  return server::Response::json(provider::gateway_error_status(error), provider::gateway_error_body(error));
}

}  // namespace zelt::openai_api
