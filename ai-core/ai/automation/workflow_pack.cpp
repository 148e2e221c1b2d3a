#include "ai/automation/workflow_pack.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "ai/web/download_checked.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/platform/zip_memory.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::automation {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kDownloadTimeout{60};
// Bounds on what a pack may make this process hold: a download, and one zip entry unpacked (its
// declared size is the archive's word, so it is not trusted for the allocation).
constexpr std::size_t kMaxPackBytes = 32 * 1024 * 1024;
constexpr std::size_t kMaxEntryBytes = 8 * 1024 * 1024;

struct InstalledFile {
  std::string stem;
  fs::path path;
};

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && base::ascii_lower(text.substr(text.size() - ending.size())) == ending;
}

Result<fs::path> write_workflow(std::string_view stem, std::string_view ending, std::string_view bytes) {
  fs::path path = tasks::workflows_dir() / fmt::format("{}.{}", stem, ending);
  ZELT_TRY(base::atomic_write(path, bytes));  // a watcher or a run never reads half a file
  return path;
}

void sync_after_install(std::string_view name, std::string_view detail) {
  sandbox::append_exec_audit("workflow_install", name, detail);
  tasks::AiTaskStore store = tasks::load_task_store();
  (void)sync_workflow_schedules(store);
}

Result<std::string> install_zip(std::string_view bytes) {
  const auto archive = ZELT_TRY(platform::ZipMemoryArchive::open(bytes));
  std::vector<std::string> stems;
  for (const auto& entry : archive.entries()) {
    if (entry.folder) continue;
    const std::string_view entry_name = entry.name;
    const std::string_view file_name = entry_name.substr(entry_name.find_last_of('/') + 1);
    if (file_name.empty() || file_name.starts_with('.')) continue;
    const bool json = ends_with_ignoring_case(file_name, ".json");
    if (!json && !ends_with_ignoring_case(file_name, ".yaml") && !ends_with_ignoring_case(file_name, ".yml")) continue;
    const std::size_t dot = file_name.find_last_of('.');
    const std::string_view bare = dot == std::string_view::npos ? std::string_view("wf") : file_name.substr(0, dot);
    const std::string stem = tasks::workflow_file_stem(bare);
    const std::string content = ZELT_TRY(archive.read(entry, kMaxEntryBytes));
    if (!base::is_valid_utf8(content)) return std::unexpected(Error("stream did not contain valid UTF-8"));
    ZELT_TRY(write_workflow(stem, json ? "json" : "yaml", content));
    stems.push_back(stem);
  }
  if (stems.empty()) return std::unexpected(Error("zip 内无 yaml/json 工作流文件"));
  sync_after_install(fmt::format("{}", fmt::join(stems, ",")), "zip");
  const std::string listed = fmt::format("{}", fmt::join(stems, ", "));
  log::info("ai.workflow", fmt::format("已从 zip 安装: {}", listed));
  return fmt::format("已从 zip 安装 {} 个工作流：{}", stems.size(), listed);
}

std::string strip_quotes(std::string_view value, char quote) {
  if (value.size() >= 2 && value.front() == quote && value.back() == quote) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The id of the first `id:` line with a value, else the top-level JSON `id`, else the pack name
// without its trailing endings.
std::string single_file_stem_source(const std::string& text, std::string_view pack_name) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = base::trim_unicode_space(line);
    if (!trimmed.starts_with("id:")) continue;
    const std::string value = strip_quotes(strip_quotes(base::trim_unicode_space(trimmed.substr(3)), '"'), '\'');
    if (!value.empty()) return value;
  }
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    const auto id = parsed.find("id");
    if (id != parsed.end() && id->is_string()) return id->get<std::string>();
  }
  std::string_view name = pack_name;
  for (const std::string_view ending : {".yaml", ".yml", ".json", ".zip"})
    while (name.ends_with(ending)) name.remove_suffix(ending.size());
  return std::string(name);
}

Result<std::string> install_single_file(std::string_view bytes, std::string_view pack_name) {
  const std::string text = base::decode_utf8_lossy(bytes);
  if (text.find("id:") == std::string::npos && text.find("\"id\"") == std::string::npos &&
      text.find("nodes:") == std::string::npos) {
    return std::unexpected(Error("内容不像工作流 YAML/JSON，也不是 zip"));
  }
  const std::string stem = tasks::workflow_file_stem(single_file_stem_source(text, pack_name));
  const bool json = base::trim_unicode_space_start(text).starts_with('{');
  const fs::path path = ZELT_TRY(write_workflow(stem, json ? "json" : "yaml", bytes));
  sync_after_install(stem, pack_name);
  return fmt::format("已安装工作流 `{}` → {}。可用 /automation status 查看调度。", stem, path.string());
}

Result<std::string> fetch_pack(const std::string& url, std::span<const std::string> allowlist) {
  return web::download_checked(url, std::vector<std::string>(allowlist.begin(), allowlist.end()),
                               {.timeout = kDownloadTimeout, .max_bytes = kMaxPackBytes});
}

}  // namespace

Result<std::string> install_workflow_content(std::string_view bytes, std::string_view pack_name) {
  std::error_code error;
  fs::create_directories(tasks::workflows_dir(), error);
  if (error) return std::unexpected(Error(error.message()));
  if (bytes.size() > 3 && bytes.starts_with("PK")) return install_zip(bytes);
  return install_single_file(bytes, pack_name);
}

Result<std::string> install_workflow_pack(std::string_view source, std::span<const std::string> allowlist) {
  const std::string trimmed(base::trim_unicode_space(source));
  if (trimmed.empty()) return std::unexpected(Error("用法：指定 URL、本地 yaml/zip 路径"));
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
    const std::string body = ZELT_TRY(fetch_pack(trimmed, allowlist));
    return install_workflow_content(body, std::string_view(trimmed).substr(trimmed.find_last_of('/') + 1));
  }
  const fs::path path(trimmed);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::unexpected(Error(fmt::format("找不到包：{}", trimmed)));
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(Error(bytes.error().message));
  if (!*bytes) return std::unexpected(Error(fmt::format("找不到包：{}", trimmed)));
  std::string name = path.filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) name = "pack";
  return install_workflow_content(**bytes, name);
}

std::string list_workflows_json() {
  const std::vector<std::string> names = tasks::list_workflow_files();
  return nlohmann::json{{"count", names.size()}, {"workflows", names}}.dump();
}

}  // namespace zelt::automation
