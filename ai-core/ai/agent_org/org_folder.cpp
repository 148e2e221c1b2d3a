#include "ai/agent_org/org_folder.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii_name.hpp"
#include "base/record/json_lines.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::size_t kMaxOrgIdBytes = 64;

}  // namespace

std::expected<std::string, std::string> validate_org_id(std::string_view id) {
  const auto trimmed = base::trim_unicode_space(id);
  if (trimmed.empty() || trimmed.size() > kMaxOrgIdBytes)
    return std::unexpected(std::string("org/work item id 不能为空且不能超过 64 字符"));
  if (!std::ranges::all_of(trimmed, [](char c) { return base::is_ascii_name_char(c); }))
    return std::unexpected(fmt::format("非法 id `{}`（只允许字母/数字/-/_）", trimmed));
  return std::string(trimmed);
}

std::expected<std::filesystem::path, std::string> org_dir(const std::filesystem::path& project_root,
                                                          std::string_view org_id) {
  auto id = validate_org_id(org_id);
  if (!id) return std::unexpected(std::move(id.error()));
  return project_root / ".zelt-agent" / "org" / *id;
}

void record_ticket_decision(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view ticket_id, std::string_view status, std::string_view source) {
  const auto folder = org_dir(project_root, org_id);
  if (!folder) return;
  nlohmann::ordered_json line;
  line["event"] = "ticket_decision";
  line["org"] = std::string(org_id);
  line["source"] = std::string(source);
  line["status"] = std::string(status);
  line["ticket_id"] = std::string(ticket_id);
  line["ts"] = base::now_local_timestamp();
  (void)record::append_json_line(*folder / "journal.jsonl", line);
}

}  // namespace zelt::agent_org
