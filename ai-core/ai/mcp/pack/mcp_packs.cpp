#include "ai/mcp/pack/mcp_packs.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/mcp/pack/mcp_pack_file.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/zip_memory.hpp"
#include "base/record/yaml_reader.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::mcp {

namespace {

namespace fs = std::filesystem;
using Servers = std::vector<config::McpServerConfig>;

bool pack_name_is_installable(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  return lower.ends_with(".yaml") || lower.ends_with(".yml") || lower.ends_with(".json");
}

// The regular files of the pack folder in listing order; none when it cannot be listed.
std::vector<fs::directory_entry> pack_files() {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(mcp_packs_dir(), ec);
  if (ec) return out;
  for (const auto& item : it) {
    std::error_code type_ec;
    if (item.is_regular_file(type_ec)) out.push_back(item);
  }
  return out;
}

std::expected<void, std::string> write_pack(const fs::path& path, std::string_view bytes) {
  if (auto written = base::atomic_write(path, bytes); !written) return std::unexpected(written.error().message);
  return {};
}

std::expected<std::string, std::string> install_single_pack(std::string_view bytes, std::string_view source_name) {
  const std::string text = base::decode_utf8_lossy(bytes);
  if (text.find("servers") == std::string::npos && text.find("url:") == std::string::npos &&
      text.find("\"url\"") == std::string::npos)
    return std::unexpected(std::string("内容不像 MCP pack（需含 servers）"));
  std::string target(source_name);
  if (!pack_name_is_installable(target))
    target = base::trim_unicode_space_start(text).starts_with('{') ? fmt::format("{}.json", target)
                                                                   : fmt::format("{}.yaml", target);
  // Only the last component: whatever the source was called, the file lands in the pack folder.
  std::string name = fs::path(target).filename().string();
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) name = "pack.yaml";
  const fs::path path = mcp_packs_dir() / name;
  if (auto written = write_pack(path, bytes); !written) return std::unexpected(std::move(written.error()));
  if (auto read = read_pack_file_servers(path); !read) return std::unexpected(std::move(read.error()));
  sandbox::append_exec_audit("mcp_pack_install", name, source_name);
  return fmt::format("已安装 MCP 包 `{}` → {}。请重连 MCP。", name, path.string());
}

std::expected<std::string, std::string> install_zip_packs(std::string_view bytes, std::size_t max_entry_bytes) {
  auto archive = platform::ZipMemoryArchive::open(bytes);
  if (!archive) return std::unexpected(std::move(archive.error().message));
  std::vector<std::string> installed;
  for (const auto& entry : archive->entries()) {
    if (entry.encrypted) {
      auto refused = archive->read(entry, max_entry_bytes);
      return std::unexpected(refused ? std::string("zip: 加密条目") : std::move(refused.error().message));
    }
    if (entry.folder) continue;
    const std::string_view entry_name = entry.name;
    const std::string name(entry_name.substr(entry_name.find_last_of('/') + 1));
    if (name.empty() || name.starts_with('.') || !base::is_valid_utf8(name) || !pack_name_is_installable(name))
      continue;
    auto content = archive->read(entry, max_entry_bytes);
    if (!content) return std::unexpected(std::move(content.error().message));
    // Tried under a hidden name first, so a pack that does not read never replaces a good one.
    const fs::path trial = mcp_packs_dir() / fmt::format(".__tmp_{}", name);
    if (auto written = write_pack(trial, *content); !written) return std::unexpected(std::move(written.error()));
    auto read = read_pack_file_servers(trial);
    std::error_code ignored;
    fs::remove(trial, ignored);
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto written = write_pack(mcp_packs_dir() / name, *content); !written)
      return std::unexpected(std::move(written.error()));
    installed.push_back(name);
  }
  if (installed.empty()) return std::unexpected(std::string("zip 内无有效 mcp yaml/json"));
  sandbox::append_exec_audit("mcp_pack_install", fmt::format("{}", fmt::join(installed, ",")), "zip");
  return fmt::format("已安装 MCP 包 {} 个：{}。请重连 MCP。", installed.size(), fmt::join(installed, ", "));
}

}  // namespace

fs::path mcp_packs_dir() { return base::data_dir() / "ai" / "mcp-packs"; }

std::expected<Servers, std::string> read_pack_file_servers(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  if (!*bytes) return std::unexpected(std::system_category().message(ENOENT));
  if (!base::is_valid_utf8(**bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  const bool json = base::ascii_lower(path.extension().string()) == ".json";
  auto pack = json ? mcp_pack_file_from_json(**bytes) : record::from_yaml<McpPackFile>(**bytes);
  if (!pack) return std::unexpected(std::move(pack.error().message));
  return std::move(pack->servers);
}

std::vector<nlohmann::ordered_json> list_mcp_packs() {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& item : pack_files()) {
    const std::string file = item.path().filename().string();
    if (file.empty() || !base::is_valid_utf8(file)) continue;
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    if (auto servers = read_pack_file_servers(item.path()))
      for (const auto& server : *servers) names.push_back(server.name);
    out.push_back({{"file", file}, {"path", item.path().string()}, {"servers", std::move(names)}});
  }
  return out;
}

std::expected<std::string, std::string> install_mcp_pack(std::string_view source,
                                                         const std::vector<std::string>& allowlist,
                                                         web::DownloadLimits limits) {
  const std::string trimmed(base::trim_unicode_space(source));
  if (trimmed.empty()) return std::unexpected(std::string("用法：指定 URL 或本地 yaml/json/zip 路径"));
  std::string content;
  std::string source_name;
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
    auto url = validate_mcp_url(trimmed);
    if (!url) return std::unexpected(std::move(url.error()));
    auto body = web::download_checked(*url, allowlist, limits);
    if (!body) return std::unexpected(std::move(body.error().message));
    content = std::move(*body);
    source_name = url->substr(url->find_last_of('/') + 1);
  } else {
    const fs::path path(trimmed);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::unexpected(fmt::format("找不到包：{}", trimmed));
    auto bytes = base::read_file_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));
    if (!*bytes) return std::unexpected(fmt::format("找不到包：{}", trimmed));
    content = std::move(**bytes);
    source_name = path.filename().string();
    if (!base::is_valid_utf8(source_name)) source_name = "pack";
  }
  std::error_code ec;
  fs::create_directories(mcp_packs_dir(), ec);
  if (ec) return std::unexpected(ec.message());
  if (content.size() >= 4 && content.starts_with("PK")) return install_zip_packs(content, limits.max_bytes);
  return install_single_pack(content, source_name);
}

Servers load_pack_servers() {
  Servers out;
  std::error_code ec;
  if (!fs::is_directory(mcp_packs_dir(), ec)) return out;
  for (const auto& item : pack_files()) {
    const std::string extension = item.path().extension().string();
    if (!base::is_valid_utf8(extension) || !pack_name_is_installable(extension)) continue;
    auto servers = read_pack_file_servers(item.path());
    if (!servers) {
      log::warn("ai.mcp.pack", fmt::format("跳过 {}: {}", item.path().string(), servers.error()));
      continue;
    }
    for (auto& server : *servers)
      if (mcp_entry_is_valid(server)) out.push_back(std::move(server));
  }
  return out;
}

Servers merge_pack_servers(Servers configured) {
  for (auto& server : load_pack_servers()) {
    const bool known = std::any_of(configured.begin(), configured.end(),
                                   [&](const auto& entry) { return entry.name == server.name; });
    if (!known) configured.push_back(std::move(server));
  }
  return configured;
}

}  // namespace zelt::mcp
