#include "ai/agent_org/org_tool_args.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

std::expected<std::string, std::string> resolve_tool_org_id(const std::filesystem::path& project_root,
                                                            std::string_view requested, std::string_view session) {
  if (const auto id = base::trim_unicode_space(requested); !id.empty()) return std::string(id);
  if (const auto bound = base::trim_unicode_space(session); !bound.empty()) {
    // A binding to an organisation that no longer opens is passed over, as if the session were unbound.
    if (resolve_current_org(project_root, bound)) return std::string(bound);
  }
  const auto orgs = list_project_org_dirs(project_root);
  if (orgs.empty()) return std::unexpected(std::string("没有找到 org；请先 agent_org(action=init)"));
  if (orgs.size() == 1) return orgs.front();
  return std::unexpected(
      std::string("当前会话未绑定 org，且项目有多个 org；请先 /org <id>，或在调用中显式传 org_id"));
}

std::expected<std::vector<TeamMemberSpecInput>, std::string> parse_team_members(const nlohmann::json& arguments) {
  const auto it = arguments.is_object() ? arguments.find("members") : arguments.end();
  if (!arguments.is_object() || it == arguments.end() || !it->is_array())
    return std::unexpected(std::string("team_create/team_update 需要 members 数组"));
  auto text_of = [](const nlohmann::json& element, const char* key) {
    if (!element.is_object()) return std::string();
    const auto found = element.find(key);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  std::vector<TeamMemberSpecInput> members;
  for (const auto& element : *it) {
    std::string agent(base::trim_unicode_space(text_of(element, "agent")));
    if (agent.empty()) return std::unexpected(std::string("members[] 每项都需要 agent"));
    members.push_back({.role_id = text_of(element, "role_id"), .name = text_of(element, "name"), .agent = std::move(agent)});
  }
  return members;
}

std::vector<std::string> parse_memory_tags(const nlohmann::json& arguments) {
  std::vector<std::string> tags;
  const auto it = arguments.is_object() ? arguments.find("tags") : arguments.end();
  if (!arguments.is_object() || it == arguments.end()) return tags;
  if (it->is_array()) {
    for (const auto& element : *it)
      if (element.is_string()) tags.push_back(element.get<std::string>());
    return tags;
  }
  if (!it->is_string()) return tags;
  constexpr std::string_view kFullWidthComma = "，";
  std::string_view rest = it->get_ref<const std::string&>();
  while (true) {
    const std::size_t ascii = rest.find(',');
    const std::size_t wide = rest.find(kFullWidthComma);
    const std::size_t at = std::min(ascii, wide);
    const auto tag = base::trim_unicode_space(rest.substr(0, at));
    if (!tag.empty()) tags.emplace_back(tag);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + (at == ascii ? 1 : kFullWidthComma.size()));
  }
  return tags;
}

std::optional<Verdict> parse_review_verdict(std::string_view word) {
  const std::string normal = base::ascii_lower(base::trim_unicode_space(word));
  if (normal == "pass" || normal == "passed" || normal == "approve") return Verdict::Pass;
  if (normal == "fail" || normal == "failed" || normal == "reject") return Verdict::Fail;
  return std::nullopt;
}

std::string join_and_keep_tail(std::string_view first, std::string_view second, std::size_t limit) {
  const std::string_view a = base::trim_unicode_space(first);
  const std::string_view b = base::trim_unicode_space(second);
  const std::string joined = a.empty() ? std::string(b) : fmt::format("{}\n\n{}", a, b);
  return std::string(base::suffix_chars(joined, limit));
}

}  // namespace zelt::agent_org
