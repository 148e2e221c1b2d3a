// The gateway's replies: JSON records with status 200, errors as {"error": …} with the status
// of their code.
#pragma once

#include "agent/server/http_exchange.hpp"
#include "ai/provider/gateway/gateway_wire.hpp"
#include "base/record/record.hpp"

namespace zelt::openai_api {

server::Response gateway_error_reply(const provider::GatewayError& error);

template <class T>
server::Response gateway_json_reply(const T& record) {
  return server::Response::json(200, record::to_text_compact(record));
}

}  // namespace zelt::openai_api
