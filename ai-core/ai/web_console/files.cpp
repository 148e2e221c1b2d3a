#include "ai/web_console/files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/platform/known_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::unexpected<Error> outside() { return std::unexpected(Error(std::string(kOutsideFileRoot))); }

std::string path_text(const fs::path& path) { return base::decode_utf8_lossy(path.string()); }

std::string error_reply(std::string_view message) { return json{{"error", message}}.dump(); }

std::string write_reply(std::string_view error) { return json{{"ok", false}, {"error", error}}.dump(); }

}  // namespace

fs::path normalize_path_clamped(const fs::path& path) {
  fs::path out = path.root_path();
  std::vector<fs::path> kept;
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  for (const fs::path& part : kept) out /= part;
  return out;
}

Result<fs::path> resolve_in_file_root(const fs::path& root, std::string_view requested) {
  const fs::path normal_root = normalize_path_clamped(root);
  const fs::path normal = normalize_path_clamped(fs::path(std::string(requested)));
  std::error_code ec;
  fs::path canonical_root = fs::canonical(normal_root, ec);
  if (ec) canonical_root = normal_root;
  if (normal.empty() ||
      (!base::path_starts_with(normal, normal_root) && !base::path_starts_with(normal, canonical_root)))
    return outside();

  const fs::path canonical = fs::canonical(normal, ec);
  if (!ec) {
    if (base::path_starts_with(canonical, canonical_root)) return canonical;
    return outside();
  }
  // A path that does not exist yet: its folder must, inside the root.
  if (!normal.has_relative_path() || !normal.has_filename()) return outside();
  const fs::path parent = fs::canonical(normal.parent_path(), ec);
  if (ec || !base::path_starts_with(parent, canonical_root)) return outside();
  return parent / normal.filename();
}

fs::path current_file_root() {
  const config::AiConfig config = config_store::current_ai_config();
  if (config.project_root && !config.project_root->empty()) return fs::path(*config.project_root);
  if (auto home = platform::user_home_dir()) return *home;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path(".") : here;
}

namespace {

// 2 for a folder, 1 for a file, 0 without the flag: the larger sorts first.
int listing_group(const json& entry) {
  if (!entry.is_object()) return 0;
  const auto it = entry.find("is_dir");
  if (it == entry.end() || !it->is_boolean()) return 0;
  return it->get<bool>() ? 2 : 1;
}

const std::string* listing_name(const json& entry) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find("name");
  return it != entry.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

bool compare_listing_entries(const json& a, const json& b) {
  if (const int ga = listing_group(a), gb = listing_group(b); ga != gb) return ga > gb;
  const std::string* na = listing_name(a);
  const std::string* nb = listing_name(b);
  if (nb == nullptr) return false;
  if (na == nullptr) return true;
  return *na < *nb;
}

std::string list_files_json(std::string_view requested) {
  const fs::path root = current_file_root();
  fs::path folder = root;
  if (!requested.empty() && requested != "/") {
    if (auto resolved = resolve_in_file_root(root, requested)) folder = std::move(*resolved);
  }
  const std::string parent = folder.has_relative_path() ? path_text(folder.parent_path()) : std::string();

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error_reply(ec.message());
  json listed = json::array();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    // The entry's own type: a link is never followed, so a link to a folder is listed as a file.
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) continue;
    const fs::path name = it->path().filename();
    listed.push_back({{"name", path_text(name)}, {"path", path_text(folder / name)}, {"is_dir", fs::is_directory(status)}});
  }
  std::stable_sort(listed.begin(), listed.end(), compare_listing_entries);
  return json{{"path", path_text(folder)}, {"parent", parent}, {"entries", std::move(listed)}}.dump();
}

std::string read_file_json(std::string_view requested) {
  const auto resolved = resolve_in_file_root(current_file_root(), requested);
  if (!resolved) return error_reply(resolved.error().message);
  const auto bytes = base::read_file_bytes(*resolved);
  if (!bytes) return error_reply(bytes.error().message);
  if (!*bytes) return error_reply(std::error_code(ENOENT, std::system_category()).message());
  if (!base::is_valid_utf8(**bytes)) return error_reply("stream did not contain valid UTF-8");
  return json{{"content", **bytes}}.dump();
}

std::string write_file_json(std::string_view requested, std::string_view body) {
  const auto resolved = resolve_in_file_root(current_file_root(), requested);
  if (!resolved) return write_reply(resolved.error().message);
  const json parsed = json::parse(body, nullptr, false);
  const auto content = parsed.is_object() ? parsed.find("content") : parsed.end();
  if (!parsed.is_object() || content == parsed.end() || !content->is_string()) return write_reply("缺少 content");
  if (auto written = base::atomic_write(*resolved, content->get_ref<const std::string&>()); !written)
    return write_reply(written.error().message);
  return json{{"ok", true}}.dump();
}

}  // namespace zelt::web_console
