// The body of POST /api/hook/run: one unattended agent run that outside automation asks for,
// with its tool and approval policy, notification channels, limits and whether the caller waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::hook_api {

// Texts are kept as given: the run trims `prompt` and `name` where it uses them.
struct HookRunRequest {
  std::string prompt;
  std::string agent_id = "assistant";
  std::string name;
  // Without `run_policy` high-risk calls wait for approval; a given object that leaves out
  // `queue_high_risk` reads it as false.
  tasks::TaskRunPolicy run_policy = tasks::default_task_run_policy();
  std::vector<tasks::NotifyChannel> notify;
  std::optional<std::string> notify_target;
  std::uint32_t timeout_secs = 600;
  std::uint32_t max_retries = 1;
  std::optional<std::string> workflow_id;
  // None: the configuration's `automation_hook.default_allow_all_tools` decides.
  std::optional<bool> allow_all_tools;
  bool wait = false;
  bool operator==(const HookRunRequest&) const = default;
};
constexpr auto record_fields(record::of<HookRunRequest>) {
  using R = HookRunRequest;
  constexpr auto defaulted = [](auto key, auto member) { return record::field(key, member, record::default_value); };
  return record::describe<R>(
      "HookRunRequest", record::field("prompt", &R::prompt), defaulted("agent_id", &R::agent_id),
      defaulted("name", &R::name), defaulted("run_policy", &R::run_policy), defaulted("notify", &R::notify),
      defaulted("notify_target", &R::notify_target), defaulted("timeout_secs", &R::timeout_secs),
      defaulted("max_retries", &R::max_retries), defaulted("workflow_id", &R::workflow_id),
      defaulted("allow_all_tools", &R::allow_all_tools), defaulted("wait", &R::wait));
}

// Reads the request from the body's JSON value: an object by key (unknown keys ignored), an array
// by position; the reader's own text on the first misfit ("missing field `prompt`", "invalid type:
// null, expected a string", "unknown variant `sms`, expected one of …").
Result<HookRunRequest> hook_run_request_from_json(const nlohmann::json& value);

}  // namespace zelt::hook_api
