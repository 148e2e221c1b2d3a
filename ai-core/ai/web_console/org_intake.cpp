#include "ai/web_console/org_intake.hpp"

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_intake.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

std::string trimmed_member(const json& body, std::string_view key, std::string_view blank = {}) {
  const auto text = member_text(body, key);
  const std::string_view value = text ? base::trim_unicode_space(*text) : std::string_view();
  return std::string(value.empty() ? blank : value);
}

std::string refusal(std::string error) { return json{{"error", std::move(error)}, {"ok", false}}.dump(); }

}  // namespace

std::string org_intake_json(std::string_view request) {
  auto body = record::parse_json(request);
  if (!body) return refusal("JSON 解析失败: " + body.error().message);
  const std::string org_id = trimmed_member(*body, "org_id");
  agent_org::ExternalWorkRequest work;
  work.source = trimmed_member(*body, "source", "api");
  work.role = trimmed_member(*body, "role", "builder");
  const bool dry_run = member_flag(*body, "dry_run", true);
  const auto root = config::configured_project_root(config_store::current_ai_config());
  if (!root) return refusal("未配置 project_root，无法定位 Agent Org 工作区");
  work.external_id = trimmed_member(*body, "external_id");
  work.title = trimmed_member(*body, "title");
  work.goal = trimmed_member(*body, "goal");
  work.acceptance = trimmed_member(*body, "acceptance");
  auto outcome = agent_org::intake_external_work_item(*root, org_id, work,
                                                      dry_run ? agent_org::IntakeRun::DryRun : agent_org::IntakeRun::Write);
  if (!outcome) return refusal(std::move(outcome.error()));
  return json{{"dry_run", dry_run}, {"message", std::move(*outcome)}, {"ok", true}}.dump();
}

}  // namespace zelt::web_console
