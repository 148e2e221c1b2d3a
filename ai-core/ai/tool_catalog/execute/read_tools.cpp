#include "ai/tool_catalog/execute/read_tools.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/secret_guard/vault_backup.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/extension_invocation.hpp"
#include "ai/tool_catalog/execute/image_header.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "ai/tool_catalog/read_window.hpp"
#include "log/log.hpp"
#include "base/text_case.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReadToolsLog = "ai.tool";
constexpr std::size_t kBufferWholeMaxChars = 48000;
constexpr std::uint64_t kBufferPageMaxLines = 2000;
constexpr std::size_t kBatchMaxFiles = 10;
constexpr std::size_t kListMaxEntries = 200;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation_byte(c); }));
}

// The first `chars` Unicode scalar values of `text`.
std::string_view first_chars(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (seen == chars) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

fs::path absolute_allowing_missing(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return config::canonicalize_allowing_missing(ec ? path : absolute);
}

config::ReadFileWindowMode window_mode(const ToolContext& context) {
  return context_config(context).task.read_file_window;
}

bool is_image_extension(const fs::path& path) {
  static constexpr std::array<std::string_view, 7> kImageExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"};
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension = base::ascii_lower(extension.substr(1));
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

// Reads the required `key` of the call or says why not (an early refusal).
}  // namespace

bool names_editor_buffer(std::string_view path, const ToolContext& context) {
  if (!context.editor_buffer_path) return false;
  const fs::path buffer(*context.editor_buffer_path);
  const fs::path given(path);
  const fs::path buffer_absolute = absolute_allowing_missing(buffer);
  if (absolute_allowing_missing(given) == buffer_absolute) return true;
  if (given.is_relative()) {
    if (std::distance(given.begin(), given.end()) == 1 && given.filename() == buffer.filename()) return true;
    if (auto root = config::resolve_workspace_root(context_config(context)))
      if (absolute_allowing_missing(*root / given) == buffer_absolute) return true;
  }
  return false;
}

std::expected<std::string, std::string> read_open_document_text(const nlohmann::json& arguments,
                                                                 const ToolContext& context) {
  if (!context.editor_buffer)
    return std::unexpected(std::string("当前没有可用的编辑区内容（可能未打开文档，或会话未注入文档上下文）"));
  const std::string& text = *context.editor_buffer;
  const std::string label = context.editor_buffer_path.value_or("（未保存缓冲区）");
  const auto lines = split_lines(text);
  const std::string header =
      fmt::format("[编辑区缓冲 · {} · {} 字符 · {} 行 · 含未保存修改]", label, count_chars(text), lines.size());

  if (auto limit = optional_count_arg(arguments, "limit")) {
    const std::uint64_t take = std::min(*limit, kBufferPageMaxLines);
    const std::uint64_t offset = optional_count_arg(arguments, "offset").value_or(0);
    std::string joined;
    for (std::uint64_t i = offset; i < lines.size() && i < offset + take; ++i) {
      if (i > offset) joined += '\n';
      joined.append(lines[i]);
    }
    if (!joined.empty() || offset < lines.size()) {
      const std::uint64_t last =
          std::clamp<std::uint64_t>(offset + split_lines(joined).size(), offset + 1, lines.size());
      return fmt::format("{} · 第 {}-{} 行\n\n{}", header, offset + 1, last, joined);
    }
    return fmt::format("{}\n⚠️ offset={} 超出总行数 {}", header, offset, lines.size());
  }
  if (count_chars(text) <= kBufferWholeMaxChars) return fmt::format("{}\n\n{}", header, text);
  return fmt::format("{}\n💡 内容较长，已返回前 {} 字符；可用 offset/limit 继续分页。\n\n{}", header, kBufferWholeMaxChars,
                     first_chars(text, kBufferWholeMaxChars));
}

ToolBodyOutcome read_file_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(path, call, "path");
  if (call.context.editor_buffer && names_editor_buffer(path, call.context)) {
    log::info(kReadToolsLog, fmt::format("读取编辑区缓冲: {}", path));
    auto buffer = read_open_document_text(call.arguments, call.context);
    if (!buffer) return ToolBodyOutcome::refused(std::move(buffer.error()));
    return ToolBodyOutcome::direct(std::move(*buffer));
  }
  auto resolved = admit_tool_path(path, call.context);
  if (!resolved) return ToolBodyOutcome::refused(std::move(resolved.error()));
  log::info(kReadToolsLog, fmt::format("读取文件: {}", resolved->string()));
  auto window = read_file_windowed(*resolved, call.arguments, window_mode(call.context));
  if (!window) return ToolBodyOutcome::refused(std::move(window.error().message));
  return ToolBodyOutcome::output(annotate_large_read(call.context, *resolved, std::move(*window)));
}

ToolBodyOutcome read_open_document_body(const ToolBodyCall& call) {
  auto text = read_open_document_text(call.arguments, call.context);
  if (!text) return ToolBodyOutcome::failed(std::move(text.error()));
  return ToolBodyOutcome::output(std::move(*text));
}

ToolBodyOutcome read_files_batch_body(const ToolBodyCall& call) {
  const auto paths_it = call.arguments.is_object() ? call.arguments.find("paths") : call.arguments.end();
  if (!call.arguments.is_object() || paths_it == call.arguments.end() || !paths_it->is_array())
    return ToolBodyOutcome::refused("paths 必须是一个字符串数组");
  std::vector<std::string> paths;
  for (const auto& element : *paths_it)
    if (element.is_string()) paths.push_back(element.get<std::string>());
  if (paths.empty()) return ToolBodyOutcome::refused("paths 数组不能为空");
  if (paths.size() > kBatchMaxFiles) return ToolBodyOutcome::refused(fmt::format("最多读取 10 个文件，收到 {} 个", paths.size()));

  nlohmann::json limit = 120;
  if (auto it = call.arguments.find("limit_per_file"); it != call.arguments.end()) limit = *it;
  std::vector<fs::path> resolved;
  for (const auto& path : paths) {
    auto admitted = admit_tool_path(path, call.context);
    if (!admitted) return ToolBodyOutcome::refused(std::move(admitted.error()));
    resolved.push_back(std::move(*admitted));
  }
  const nlohmann::json window_arguments = {{"limit", limit}};
  std::string sections;
  for (const auto& path : resolved) {
    if (!sections.empty()) sections += "\n\n";
    auto window = read_file_windowed(path, window_arguments, window_mode(call.context));
    if (window) {
      log::info(kReadToolsLog, fmt::format("批量读取: {}", path.string()));
      sections += fmt::format("=== {} ===\n{}", path.string(), *window);
    } else {
      sections += fmt::format("=== {} ===\n❌ {}", path.string(), window.error().message);
    }
  }
  return ToolBodyOutcome::output(std::move(sections));
}

ToolBodyOutcome list_directory_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(path, call, "path");
  auto resolved = admit_tool_path(path, call.context);
  if (!resolved) return ToolBodyOutcome::refused(std::move(resolved.error()));
  log::info(kReadToolsLog, fmt::format("列出目录: {}", resolved->string()));
  std::error_code ec;
  fs::directory_iterator it(*resolved, ec);
  if (ec) return ToolBodyOutcome::failed(ec.message());
  std::vector<std::string> lines;
  for (; it != fs::directory_iterator() && lines.size() <= kListMaxEntries; it.increment(ec)) {
    if (ec) return ToolBodyOutcome::failed(ec.message());
    std::error_code type_ec;
    const bool is_dir = it->symlink_status(type_ec).type() == fs::file_type::directory;
    lines.push_back(fmt::format("[{}] {}", is_dir ? "dir" : "file", it->path().filename().string()));
  }
  if (ec) return ToolBodyOutcome::failed(ec.message());
  if (lines.empty()) return ToolBodyOutcome::output("（目录为空）");
  const bool more = lines.size() > kListMaxEntries;
  if (more) lines.resize(kListMaxEntries);
  std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  if (more)
    text += fmt::format("\n…（仅显示前 {} 项，目录里还有更多 —— 请指定子目录继续查看，结果并非全部）", kListMaxEntries);
  return ToolBodyOutcome::output(std::move(text));
}

ToolBodyOutcome read_image_file_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(path, call, "path");
  auto resolved = admit_tool_path(path, call.context);
  if (!resolved) return ToolBodyOutcome::refused(std::move(resolved.error()));
  const std::string shown = resolved->string();
  if (!is_image_extension(*resolved)) return ToolBodyOutcome::failed(fmt::format("不是图片文件: {}", shown));
  std::error_code ec;
  const auto size = fs::file_size(*resolved, ec);
  if (ec) return ToolBodyOutcome::failed(ec.message());
  const auto dimensions = read_image_dimensions(*resolved);
  const std::string resolution =
      dimensions ? fmt::format("{} x {}", dimensions->first, dimensions->second) : std::string("未知");
  const auto services = dispatch_services();
  if (services->model_sees_images && services->model_sees_images(context_config(call.context)))
    return ToolBodyOutcome::output(
        fmt::format("__ATTACH_IMAGE__\n{}\n图片: {}\n大小: {} 字节\n分辨率: {}", shown, shown, size, resolution));
  return ToolBodyOutcome::output(fmt::format(
      "图片: {}\n大小: {} 字节\n分辨率: {}\n⚠ 当前模型不支持视觉。请切换视觉模型后重试，或让用户在对话中直接附加图片。", shown,
      size, resolution));
}

ToolBodyOutcome convert_to_markdown_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(path, call, "path");
  auto resolved = admit_tool_path(path, call.context);
  if (!resolved) return ToolBodyOutcome::refused(std::move(resolved.error()));
  const auto services = dispatch_services();
  if (!services->convert_document) return ToolBodyOutcome::failed("文档转换在此构建中不可用");
  auto converted = services->convert_document(*resolved);
  if (!converted) return ToolBodyOutcome::failed(std::move(converted.error()));
  return ToolBodyOutcome::output(std::move(*converted));
}

ToolBodyOutcome vault_note_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(id, call, "id");
  ZELT_REQUIRED_ARG(note, call, "note");
  const bool overwrite = optional_str_arg(call.arguments, "mode") == std::optional<std::string>("set");
  auto noted = secret_guard::vault_annotate_for_ai(id, note, overwrite);
  if (!noted) return ToolBodyOutcome::failed(std::move(noted.error().message));
  return ToolBodyOutcome::output(overwrite ? fmt::format("已覆盖条目 {} 的备注（带 [AI] 标记）", id)
                                           : fmt::format("已向条目 {} 追加备注（带 [AI] 标记）", id));
}

namespace {

ToolBodyOutcome list_resources_body(const ToolBodyCall& call) {
  const bool include_hidden = !(call.arguments.is_object() && call.arguments.contains("include_hidden") &&
                                call.arguments["include_hidden"] == nlohmann::json(false));
  return ToolBodyOutcome::output(dispatch_services()->list_resources(
      context_config(call.context), effective_agent_id(call.context), optional_str_arg(call.arguments, "query"),
      optional_str_arg(call.arguments, "tier"), include_hidden));
}

ToolBodyOutcome from_service(std::expected<std::string, std::string> result) {
  if (!result) return ToolBodyOutcome::failed(std::move(result.error()));
  return ToolBodyOutcome::output(std::move(*result));
}

ToolBodyOutcome capture_screen_body(const ToolBodyCall& call) {
  const auto services = dispatch_services();
  if (services->container_policy_refusal)
    if (auto refusal = services->container_policy_refusal(context_config(call.context), "capture_screen"))
      return ToolBodyOutcome::refused(std::move(*refusal));
  return from_service(services->capture_screen(call.arguments));
}

ToolBodyOutcome invoke_extension_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(extension_id, call, "extension_id");
  ZELT_REQUIRED_ARG(action, call, "action");
  return from_service(invoke_extension_output(extension_id, action));
}

ToolBodyOutcome search_files_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(query, call, "query");
  return from_service(dispatch_services()->search_files(call.context, query));
}

template <auto Slot>
ToolBodyAvailable slot_installed() {
  return [] { return static_cast<bool>((*dispatch_services()).*Slot); };
}

}  // namespace

void register_dispatcher_tool_bodies() {
  register_tool_body("read_file", ToolRoad::Dispatcher, read_file_body);
  register_tool_body("read_open_document", ToolRoad::Dispatcher, read_open_document_body);
  register_tool_body("read_files_batch", ToolRoad::Dispatcher, read_files_batch_body);
  register_tool_body("list_directory", ToolRoad::Dispatcher, list_directory_body);
  register_tool_body("read_image_file", ToolRoad::Dispatcher, read_image_file_body);
  register_tool_body("convert_to_markdown", ToolRoad::Dispatcher, convert_to_markdown_body,
                     slot_installed<&DispatchServices::convert_document>());
  register_tool_body("vault_note", ToolRoad::Dispatcher, vault_note_body);
  register_tool_body("list_resources", ToolRoad::Dispatcher, list_resources_body,
                     slot_installed<&DispatchServices::list_resources>());
  register_tool_body("capture_screen", ToolRoad::Dispatcher, capture_screen_body,
                     slot_installed<&DispatchServices::capture_screen>());
  register_tool_body("invoke_extension", ToolRoad::Dispatcher, invoke_extension_body);
  register_tool_body("search_files", ToolRoad::Dispatcher, search_files_body,
                     slot_installed<&DispatchServices::search_files>());
}

}  // namespace zelt::tools
