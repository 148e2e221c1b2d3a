#include "agent/server/org_api/org_reply.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/web_api/web_reply.hpp"

namespace zelt::org_api {

server::Response org_unauthorized_reply() {
  return web_api::json_reply(401, nlohmann::json{{"error", "unauthorized"}, {"ok", false}});
}

server::Response org_error_reply(const server::HeaderList& headers, int status, std::string_view id,
                                 std::string_view english, std::optional<std::string_view> detail) {
  nlohmann::json body{{"error", web_api::localize_message(web_api::request_locale(headers), id, english)},
                      {"ok", false}};
  if (detail) body["detail"] = std::string(*detail);
  return web_api::json_reply(status, body);
}

}  // namespace zelt::org_api
