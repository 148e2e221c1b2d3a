// Workflow packs: workflow files brought in from outside, a single YAML or JSON file or a zip
// archive of several, from a local file or an http:// or https:// address. Installing copies the
// files into the workflows folder (replacing files of the same name; their content is not
// parsed here) and then syncs the scheduled-workflow tasks. Addresses go through the guarded
// fetch of the web tools: public addresses only unless the allow-list names the host, checked
// again at each redirect. Any thread (blocking).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::automation {

// Installs the pack at `source` (trimmed): an address when it starts with "http://" or
// "https://" (exactly, lower case), else a local path of a regular file. `allowlist`: the hosts
// fetched although internal (`web_search.fetch_ssrf_allowlist`). The report text, or the failure.
Result<std::string> install_workflow_pack(std::string_view source, std::span<const std::string> allowlist);

// Installs bytes already fetched; `pack_name` stands in for the stem of a single file that names
// no id (its trailing .yaml/.yml/.json/.zip endings removed).
Result<std::string> install_workflow_content(std::string_view bytes, std::string_view pack_name);

// {"count":N,"workflows":[…]} of the stored workflows.
std::string list_workflows_json();

}  // namespace zelt::automation
