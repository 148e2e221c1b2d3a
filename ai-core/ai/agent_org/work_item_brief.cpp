#include "ai/agent_org/work_item_brief.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii_name.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {
namespace {

bool is_id_char(char c) { return base::is_ascii_name_char(c); }

}  // namespace

bool is_valid_work_item_id(std::string_view work_item_id) {
  if (work_item_id.empty() || work_item_id.size() > 64) return false;
  for (const char c : work_item_id)
    if (!is_id_char(c)) return false;
  return true;
}

std::filesystem::path work_item_brief_path(const std::filesystem::path& project_root, std::string_view org_id,
                                           std::string_view work_item_id) {
  return project_root / ".zelt-agent" / "org" / std::string(org_id) / "briefs" / (std::string(work_item_id) + ".md");
}

std::expected<std::string, std::string> load_work_item_brief(const std::filesystem::path& project_root,
                                                              std::string_view org_id, std::string_view work_item_id) {
  if (!is_valid_work_item_id(work_item_id)) return std::unexpected(fmt::format("无效的工作项 id: {}", work_item_id));
  if (const auto checked = base::checked_path_component(org_id); !checked)
    return std::unexpected(fmt::format("无效的组织 id: {}", checked.error().message));
  const auto path = work_item_brief_path(project_root, org_id, work_item_id);
  const auto failed = [&](std::string_view reason) {
    return std::unexpected(fmt::format("读取工作项 brief 失败 {}: {}", path.string(), reason));
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return failed(std::strerror(EISDIR));
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failed(std::strerror(errno));
  if (!base::is_valid_utf8(text)) return failed("stream did not contain valid UTF-8");
  return text;
}

}  // namespace zelt::agent_org
