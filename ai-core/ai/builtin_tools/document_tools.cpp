#include "ai/builtin_tools/document_tools.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/builtin_tools/data_tools.hpp"
#include "base/atomic_write.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;

// The lines of `text` split at line feeds, one carriage return before each removed.
std::vector<std::string_view> document_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

struct Heading {
  std::size_t level;
  std::string_view title;
};

// A trimmed line of a run of `#` followed by a space.
std::optional<Heading> heading_of(std::string_view raw) {
  const std::string_view line = base::trim_unicode_space(raw);
  const std::size_t run = line.find_first_not_of('#');
  if (run == 0 || run == std::string_view::npos || line[run] != ' ') return std::nullopt;
  return Heading{run, base::trim_unicode_space(line.substr(run))};
}

std::string heading_anchor(std::string_view title) {
  std::string out;
  base::for_each_code_point(base::to_unicode_lower(title), [&out](char32_t c) {
    if (c == U' ') out.push_back('-');
    else if (c == U'-' || u_isalnum(static_cast<UChar32>(c))) base::append_utf8(out, c);
  });
  return out;
}

std::string_view document_text(const ToolContext& context) {
  return context.editor_buffer ? std::string_view(*context.editor_buffer) : std::string_view();
}

// The HTML body of a Markdown-ish document: headings, flat lists, paragraphs and code fences.
std::string html_body(std::string_view text) {
  std::string out;
  bool code = false;
  bool list = false;
  const auto close_list = [&] {
    if (list) out += "</ul>\n";
    list = false;
  };
  for (const std::string_view line : document_lines(text)) {
    const std::string_view trimmed = base::trim_unicode_space(line);
    if (trimmed.size() > 2 && trimmed.starts_with("```")) {
      out += code ? "</code></pre>\n" : "<pre><code>";
      code = !code;
      continue;
    }
    if (code) {
      out += html_escape(line) + "\n";
    } else if (trimmed.empty()) {
      close_list();
      out += "\n";
    } else if (trimmed.starts_with('#')) {
      close_list();
      const std::size_t run = std::min(trimmed.find_first_not_of('#'), trimmed.size());
      const std::size_t level = std::min<std::size_t>(run, 6);
      out += fmt::format("<h{0}>{1}</h{0}>\n", level, html_escape(base::trim_unicode_space(trimmed.substr(run))));
    } else if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) {
      if (!list) out += "<ul>\n";
      list = true;
      out += "<li>" + html_escape(trimmed.substr(2)) + "</li>\n";
    } else {
      close_list();
      out += "<p>" + html_escape(trimmed) + "</p>\n";
    }
  }
  close_list();
  if (code) out += "</code></pre>\n";
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string count_words(const nlohmann::json& arguments, const ToolContext& context) {
  const std::optional<std::string> given = optional_str_arg(arguments, "text");
  const std::string_view text = given ? std::string_view(*given) : document_text(context);
  std::size_t chars = 0, non_ws = 0, cjk = 0;
  base::for_each_code_point(text, [&](char32_t c) {
    ++chars;
    if (!base::is_unicode_space(c)) ++non_ws;
    if (c >= 0x4E00 && c <= 0x9FFF) ++cjk;
  });
  const std::size_t words = base::split_unicode_space(text).size();
  std::size_t paragraphs = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const auto at = text.find("\n\n", start);
    if (!base::trim_unicode_space(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)).empty())
      ++paragraphs;
    if (at == std::string_view::npos) break;
    start = at + 2;
  }
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (!text.empty() && !text.ends_with('\n'));
  const auto minutes = static_cast<long long>(
      std::ceil(static_cast<double>(cjk) / 400.0 + static_cast<double>(words) / 250.0));
  return fmt::format(
      "字数统计:\n- 总字符数: {}\n- 不含空格字符: {}\n- 中文字符: {}\n- 英文词数: {}\n- 估算总词数: {}\n- 段落数: {}\n"
      "- 行数: {}\n- 预估阅读时间: {} 分钟",
      chars, non_ws, cjk, words, words + cjk, paragraphs, lines, minutes);
}

std::string generate_toc(const ToolContext& context) {
  const std::string_view text = document_text(context);
  if (text.empty()) return "当前文档为空";
  std::string entries;
  for (const std::string_view line : document_lines(text)) {
    const auto heading = heading_of(line);
    if (!heading || heading->level > 6 || heading->title.empty() || heading->title.starts_with('#')) continue;
    entries += fmt::format("{}- [{}](#{})\n", std::string(2 * (heading->level - 1), ' '), heading->title,
                           heading_anchor(heading->title));
  }
  if (entries.empty()) return "文档中未找到 Markdown 标题（# 开头的行）";
  return "## 目录\n\n" + entries;
}

std::string outline_document(const nlohmann::json& arguments, const ToolContext& context) {
  const std::uint64_t max_depth = optional_count_arg(arguments, "max_depth").value_or(3);
  const std::string_view text = document_text(context);
  if (text.empty()) return "（空文档，无大纲）";
  std::string entries;
  std::size_t count = 0;
  for (const std::string_view line : document_lines(text)) {
    const auto heading = heading_of(line);
    if (!heading || heading->level > max_depth || heading->title.empty()) continue;
    entries += fmt::format("{}H{}:    {}\n", std::string(2 * (heading->level - 1), ' '), std::min<std::size_t>(heading->level, 6),
                           heading->title);
    ++count;
  }
  if (count == 0) return "文档未找到 Markdown 标题。以 `# ` 开头的行会自动识别为标题。";
  return fmt::format("## 文档大纲\n\n{}\n共 {} 个标题", entries, count);
}

std::expected<std::string, std::string> list_symbols(const nlohmann::json& arguments, const ToolContext& context) {
  std::string text(document_text(context));
  if (const auto file = optional_str_arg(arguments, "file")) {
    auto path = admit_tool_path(*file, context);
    if (!path) return std::unexpected(std::move(path.error()));
    auto content = read_utf8_text_file(*path);
    if (!content) return std::unexpected(fmt::format("无法读取 {}: {}", path->string(), content.error()));
    text = std::move(*content);
  }
  if (text.empty()) return std::string("（空文件，无符号）");
  return std::string("未识别到符号定义（支持 Rust/Python/JS/TS/C/C++/Java/Go）");
}

std::expected<std::string, std::string> export_document(const nlohmann::json& arguments, const ToolContext& context) {
  const std::string_view text = document_text(context);
  if (text.empty()) return std::unexpected(std::string("当前文档为空，无法导出"));
  const std::string format = optional_str_arg(arguments, "format").value_or("pdf");
  std::string_view extension;
  if (format == "pdf") extension = "pdf";
  else if (format == "html") extension = "html";
  else if (format == "plain_text") extension = "txt";
  else return std::unexpected(fmt::format("不支持的导出格式: {}，可用 pdf/html/plain_text", format));

  const std::optional<fs::path> document = context.editor_buffer_path ? std::optional<fs::path>(*context.editor_buffer_path)
                                                                      : std::nullopt;
  const std::string stem = document && document->has_stem() ? document->stem().string() : "document";
  std::string path_text = optional_str_arg(arguments, "path").value_or("");
  if (path_text.empty()) path_text = fmt::format("{}.{}", stem, extension);
  const std::string folder = document ? document->parent_path().string() : std::string();

  fs::path resolved(path_text);
  if (!resolved.is_absolute()) {
    std::error_code ec;
    if (!folder.empty()) resolved = fs::path(folder) / path_text;
    else if (const fs::path here = fs::current_path(ec); !ec) resolved = here / path_text;
  }
  if (!config::is_path_authorized(context_config(context), resolved))
    return std::unexpected(
        fmt::format("导出路径 {} 不在授权目录内。请导出到项目目录或已授权的目录", resolved.string()));

  if (format == "pdf") {
    const fs::path target(path_text);
    const std::string title = target.has_stem() ? target.stem().string() : "document";
    return fmt::format("{}\n{}\n{}\n{}\n---\n{}", kPendingExportPdfMarker, path_text, title, folder, text);
  }
  const bool html = format == "html";
  // The title is the document's path, which may hold markup characters.
  const std::string content =
      html ? fmt::format("<!DOCTYPE html>\n<html lang=\"zh\">\n<head><meta charset=\"UTF-8\"><title>{}</title></head>\n"
                         "<body>\n{}\n</body>\n</html>",
                         document ? html_escape(document->string()) : "文档", html_body(text))
           : std::string(text);
  // The target's folder must exist already; the export makes no folders.
  if (std::error_code ec; !fs::is_directory(resolved.parent_path(), ec))
    return std::unexpected(fmt::format("导出写入失败: {}", std::strerror(ENOENT)));
  // Written through a temporary file, so a failure never leaves the user's file half written.
  if (auto written = base::atomic_write(resolved, content); !written)
    return std::unexpected(fmt::format("导出写入失败: {}", written.error().message));
  const bool english = replies_in_english(context_config(context));
  if (html) return (english ? "Exported HTML to " : "已导出 HTML 到 ") + path_text;
  return (english ? "Exported plain text to " : "已导出纯文本到 ") + path_text;
}

}  // namespace zelt::tools::builtin
