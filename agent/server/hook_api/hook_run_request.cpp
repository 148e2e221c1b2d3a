#include "agent/server/hook_api/hook_run_request.hpp"

#include <nlohmann/json.hpp>

namespace zelt::hook_api {

Result<HookRunRequest> hook_run_request_from_json(const nlohmann::json& value) {
  return record::from_json<HookRunRequest>(value);
}

}  // namespace zelt::hook_api
