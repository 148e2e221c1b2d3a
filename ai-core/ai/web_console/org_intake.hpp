// The console's intake of outside work: a JSON request (title, goal, acceptance, which
// organisation, role and source) handed to an organisation of the configured project as a work
// item whose brief marks the request as untrusted material, or only previewed. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::web_console {

// The reply text of one intake request: {"dry_run","message","ok":true} with the intake's text,
// else {"error","ok":false}. Members of another JSON type than their own count as absent (a
// request that is no object has none); texts are trimmed; a blank `source` is "api", a blank
// `role` "builder", and only the boolean false of `dry_run` writes anything. "JSON 解析失败: {}"
// for text that does not parse; "未配置 project_root，无法定位 Agent Org 工作区" when the current
// configuration names no project, before any check of the intake. Never fails.
std::string org_intake_json(std::string_view request);

}  // namespace zelt::web_console
