// The replies the organisation routes (tickets, teams) share: the refusal of their admin access
// check, and their error reply with a message id in the request's locale.
#pragma once

#include <optional>
#include <string_view>

#include "agent/server/http_exchange.hpp"

namespace zelt::org_api {

// One row of a family's error table: the status, the message id and the English text.
struct OrgErrorText {
  int status;
  std::string_view id;
  std::string_view english;
};

// 401 {"error":"unauthorized","ok":false}, the same in every locale.
server::Response org_unauthorized_reply();

// `status` with {"detail"?, "error", "ok": false}: `error` the catalogue text of `id` in the
// request's locale, else `english`; `detail` only when given.
server::Response org_error_reply(const server::HeaderList& headers, int status, std::string_view id,
                                 std::string_view english, std::optional<std::string_view> detail = std::nullopt);

}  // namespace zelt::org_api
