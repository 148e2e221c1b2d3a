#include "ai/agent_org/org_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "base/ascii_name.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/redaction.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::size_t kMaxOrgIdBytes = 64;

std::expected<void, std::string> create_parent(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败 {}: {}", parent.string(), ec.message()));
  return {};
}

std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view text) {
  if (auto made = create_parent(path); !made) return made;
  if (auto written = base::atomic_write_str(path, text); !written) return std::unexpected(written.error().message);
  return {};
}

// The modification time of `file` in Unix seconds, 0 when it cannot be read.
std::int64_t file_time_secs(const std::filesystem::path& file) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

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
  if (auto id = validate_org_id(org_id); !id) return std::unexpected(std::move(id.error()));
  return project_root / ".zelt-agent" / "org" / std::string(org_id);
}

std::expected<void, std::string> write_json_file(const std::filesystem::path& path, const nlohmann::json& value) {
  return write_whole(path, record::to_text_pretty(value));
}

std::expected<void, std::string> append_jsonl(const std::filesystem::path& path, const nlohmann::json& value) {
  if (auto made = create_parent(path); !made) return made;
  if (auto appended = log::append_redacted_line(path, record::to_text_compact(value)); !appended)
    return std::unexpected(fmt::format("写事件失败: {}", appended.error().message));
  return {};
}

std::expected<void, std::string> write_org_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole(path, bytes);
}

std::expected<std::string, std::string> read_org_file_text(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  if (!*bytes) return std::unexpected(std::generic_category().message(ENOENT));
  return std::move(**bytes);
}

std::string new_work_item_id() {
  return fmt::format("wi-{}-{}", base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 4));
}

std::vector<std::string> list_project_org_dirs(const std::filesystem::path& project_root) {
  std::vector<std::string> ids;
  std::error_code ec;
  std::filesystem::directory_iterator entries(project_root / ".zelt-agent" / "org", ec);
  if (ec) return ids;
  // An entry that cannot be read is passed over; a folder that stops reading ends the list.
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    if (auto id = org_folder_id(entries->path())) ids.push_back(std::move(*id));
  }
  std::ranges::sort(ids);
  return ids;
}

std::optional<std::string> first_org_id(const std::filesystem::path& project_root) {
  auto ids = list_project_org_dirs(project_root);
  if (ids.empty()) return std::nullopt;
  return std::move(ids.front());
}

std::optional<std::string> existing_org_id(const std::filesystem::path& project_root, std::string_view org_id) {
  const auto id = validate_org_id(org_id);
  if (!id) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(project_root / ".zelt-agent" / "org" / *id / "org.json", ec)) return std::nullopt;
  return *id;
}

std::expected<ResolvedOrg, std::string> load_current_org(const std::filesystem::path& project_root,
                                                         std::string_view org_id) {
  std::string id(base::trim_unicode_space(org_id));
  if (id.empty()) {
    auto first = first_org_id(project_root);
    if (!first) return std::unexpected(std::string("没有找到 org；请先 agent_org(action=init)"));
    id = std::move(*first);
  }
  auto folder = org_dir(project_root, id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto file = *folder / "org.json";
  auto text = read_org_file_text(file);
  if (!text) return std::unexpected(fmt::format("读取 {} 失败: {}", file.string(), text.error()));
  auto definition = org_definition_from_json(*text);
  if (!definition) return std::unexpected(fmt::format("解析 org.json 失败: {}", definition.error().message));
  return ResolvedOrg{std::move(*definition), file_time_secs(file)};
}

std::expected<OrgDefinition, std::string> resolve_current_org(const std::filesystem::path& project_root,
                                                              std::string_view org_id) {
  auto loaded = load_current_org(project_root, org_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(loaded->definition);
}

void record_ticket_decision(const std::filesystem::path& project_root, std::string_view org_id,
                            std::string_view ticket_id, std::string_view status, std::string_view source) {
  const auto folder = org_dir(project_root, org_id);
  if (!folder) return;
  const nlohmann::json line = {{"event", "ticket_decision"}, {"org", std::string(org_id)},
                               {"source", std::string(source)}, {"status", std::string(status)},
                               {"ticket_id", std::string(ticket_id)}, {"ts", now_local_timestamp()}};
  (void)append_jsonl(*folder / "journal.jsonl", line);
}

}  // namespace zelt::agent_org
