// The folder of one organisation of a project, `<project>/.zelt-agent/org/<id>`: the check every
// organisation id passes before it becomes part of a path, and the journal line of an approval
// decision that the organisation keeps in its `journal.jsonl`. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::agent_org {

// The trimmed id when it has 1 to 64 bytes, each an ASCII letter, digit, "-" or "_"; otherwise
// "org/work item id 不能为空且不能超过 64 字符" (blank or too long) or
// "非法 id `{}`（只允许字母/数字/-/_）".
std::expected<std::string, std::string> validate_org_id(std::string_view id);

// `<root>/.zelt-agent/org/<id>` for a valid id, else the check's text.
std::expected<std::filesystem::path, std::string> org_dir(const std::filesystem::path& project_root,
                                                          std::string_view org_id);

// Appends to the organisation's `journal.jsonl` the line {"event":"ticket_decision","org",
// "source","status","ticket_id","ts"} (keys in that order, `ts` the local time
// "%Y-%m-%d %H:%M:%S"), creating the folders it needs. An organisation id the check refuses, or
// a failed append, writes nothing and is not reported: the decision itself already happened.
void record_ticket_decision(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view ticket_id, std::string_view status, std::string_view source);

}  // namespace zelt::agent_org
