#include "ai/web_console/workspaces.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/path_names.hpp"
#include "base/platform/known_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string path_text(const fs::path& path) { return base::decode_utf8_lossy(path.string()); }


bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string error_reply(std::string_view message) { return json{{"error", message}}.dump(); }

std::string change_failed(std::string_view message) { return json{{"ok", false}, {"error", message}}.dump(); }

std::string change_reply(const config::AiConfig& saved) {
  return json{{"ok", true},
              {"project_root", optional_text(saved.project_root)},
              {"default_workspace", optional_text(saved.default_workspace)},
              {"authorized_roots", saved.authorized_roots}}
      .dump();
}

// The body's trimmed text `path`; a body that is not JSON has no members.
struct ChangeBody {
  json value;
  std::string path;
};
ChangeBody read_change_body(std::string_view body) {
  ChangeBody out{json::parse(body, nullptr, false), {}};
  if (!out.value.is_object()) out.value = json::object();
  if (const auto it = out.value.find("path"); it != out.value.end() && it->is_string())
    out.path = std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
  return out;
}

bool is_true(const json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Loads, changes and saves under the configuration's file lock; the reply of the saved record.
template <class Change>
std::string change_config(Change change) {
  config::AiConfig saved;
  auto updated = config_store::update_ai_config([&](config::AiConfig& config) -> Result<void> {
    if (auto changed = change(config); !changed) return changed;
    saved = config;
    return {};
  });
  if (!updated) return change_failed(updated.error().message);
  return change_reply(saved);
}

}  // namespace

std::string workspaces_json() {
  const config::AiConfig config = config_store::current_ai_config();
  std::vector<std::string> effective, stale;
  for (const fs::path& root : config::authorized_roots_list(config)) effective.push_back(path_text(root));
  for (const std::string& root : config.authorized_roots)
    if (!is_existing_folder(root)) stale.push_back(root);
  return json{{"project_root", optional_text(config.project_root)},
              {"default_workspace", optional_text(config.default_workspace)},
              {"authorized_roots", config.authorized_roots},
              {"effective_roots", effective},
              {"stale_roots", stale}}
      .dump();
}

fs::path workspace_home_dir() { return platform::user_home_dir().value_or(fs::path(".")); }

bool is_within_home(const fs::path& path) {
  return base::path_starts_with(config::canonicalize_allowing_missing(path),
                                config::canonicalize_allowing_missing(workspace_home_dir()));
}

std::string list_workspace_dir(const fs::path& folder, std::string_view mode) {
  json parent = nullptr;
  if (folder.has_relative_path()) {
    const fs::path up = folder.parent_path();
    if (mode != "pick" || is_within_home(up)) parent = path_text(up);
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error_reply(ec.message());
  struct Entry {
    std::string key, name, path;
  };
  std::vector<Entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    // The entry's own type: links (the stand-in of junctions and other redirections) are left out.
    if (!fs::is_directory(it->symlink_status(status_ec)) || status_ec) continue;
    const fs::path name = it->path().filename();
    std::string text = path_text(name);
    entries.push_back({base::to_unicode_lower(text), std::move(text), path_text(folder / name)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  json listed = json::array();
  for (const Entry& e : entries) listed.push_back({{"name", e.name}, {"path", e.path}, {"is_dir", true}});
  return json{{"mode", mode}, {"path", path_text(folder)}, {"parent", parent}, {"entries", std::move(listed)}}.dump();
}

std::string browse_workspace_dirs(std::optional<std::string_view> requested, std::string_view mode) {
  const std::string path(base::trim_unicode_space(requested.value_or("")));
  if (mode == "authorized") {
    const config::AiConfig config = config_store::current_ai_config();
    if (path.empty()) {
      json roots = json::array();
      for (const fs::path& root : config::authorized_roots_list(config)) {
        const std::string text = path_text(root);
        const std::string name = root.has_filename() ? path_text(root.filename()) : text;
        roots.push_back({{"name", name}, {"path", text}, {"is_dir", true}, {"is_root", true}});
      }
      return json{{"mode", "authorized"}, {"path", ""}, {"parent", nullptr}, {"entries", std::move(roots)}}.dump();
    }
    if (!config::is_path_authorized(config, path)) return error_reply("路径不在授权目录内");
    return list_workspace_dir(path, "authorized");
  }
  if (path.empty()) return list_workspace_dir(workspace_home_dir(), "pick");
  if (!is_within_home(path)) return error_reply("只能浏览用户主目录及其子目录");
  if (!is_existing_folder(path)) return error_reply("不是有效目录");
  return list_workspace_dir(path, "pick");
}

std::string authorize_workspace(std::string_view body) {
  const ChangeBody request = read_change_body(body);
  if (request.path.empty()) return change_failed("缺少 path");
  if (!is_existing_folder(request.path)) return change_failed("不是有效目录: " + request.path);
  const fs::path folder(request.path);
  return change_config([&](config::AiConfig& config) -> Result<void> {
    config::add_authorized_root(config, folder);
    if (is_true(request.value, "set_default")) ZELT_TRY(config::set_default_workspace(config, folder));
    if (is_true(request.value, "set_active")) config.project_root = config::canonical_path_string(folder);
    return {};
  });
}

std::string revoke_workspace(std::string_view body) {
  const ChangeBody request = read_change_body(body);
  if (request.path.empty()) return change_failed("缺少 path");
  return change_config([&](config::AiConfig& config) -> Result<void> {
    const auto stored = std::find_if(config.authorized_roots.begin(), config.authorized_roots.end(),
                                     [&](const std::string& root) { return config::same_path_text(root, request.path); });
    bool changed = false;
    if (stored != config.authorized_roots.end()) {
      const std::string text = *stored;
      changed = config::remove_authorized_root(config, text);
    } else {
      const std::string canonical = config::canonical_path_text(request.path);
      if (!canonical.empty()) changed = config::remove_authorized_root(config, canonical);
      if (!changed) changed = config::remove_authorized_root(config, request.path);
    }
    if (!changed) return std::unexpected(Error("目录不在授权列表中（若路径已移动/删除，请刷新后重试）"));
    return {};
  });
}

}  // namespace zelt::web_console
