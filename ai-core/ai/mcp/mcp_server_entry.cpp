#include "ai/mcp/mcp_server_entry.hpp"

#include <fmt/format.h>

#include "base/http/url_text.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

}  // namespace

bool mcp_entry_is_valid(const config::McpServerConfig& entry) {
  return !blank(entry.name) && (!blank(entry.url) || !blank(entry.command));
}

bool mcp_entry_is_remote(const config::McpServerConfig& entry) { return !blank(entry.url); }

config::McpServerConfig with_workspace_args(config::McpServerConfig entry, const std::filesystem::path& folder) {
  for (auto& arg : entry.args) {
    std::string trimmed(base::trim_unicode_space(arg));
    if (trimmed == "{workspace}" || trimmed == "${workspace}" || trimmed == "$WORKSPACE") trimmed = folder.string();
    arg = std::move(trimmed);
  }
  return entry;
}

std::expected<std::string, std::string> validate_mcp_url(std::string_view url) {
  const std::string_view trimmed = base::trim_unicode_space(url);
  if (trimmed.empty()) return std::unexpected(std::string("MCP url 为空"));
  if (trimmed.find_first_of(std::string_view("\n\0 ", 3)) != std::string_view::npos)
    return std::unexpected(std::string("MCP url 含非法字符"));
  const std::string lower = base::ascii_lower(trimmed);
  if (!lower.starts_with("http://") && !lower.starts_with("https://"))
    return std::unexpected(std::string("MCP url 须为 http:// 或 https://"));
  return std::string(trimmed);
}

bool is_sse_url(std::string_view url) {
  const std::string lower = base::ascii_lower(url);
  return lower.find("/sse") != std::string::npos && lower.find("/mcp") == std::string::npos;
}

std::string displayed_mcp_url(std::string_view url) {
  return http::strip_url_credentials(base::trim_unicode_space(url));
}

std::optional<McpToolDescriptor> read_mcp_tool_descriptor(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto name = element.find("name");
  if (name == element.end() || !name->is_string()) return std::nullopt;
  McpToolDescriptor out;
  out.name = std::string(base::trim_unicode_space(name->get_ref<const std::string&>()));
  if (out.name.empty()) return std::nullopt;
  if (const auto d = element.find("description"); d != element.end() && d->is_string()) out.description = *d;
  const auto schema = element.find("inputSchema");
  out.input_schema = schema == element.end() ? nlohmann::json::object() : *schema;
  if (const auto a = element.find("annotations"); a != element.end() && a->is_object())
    if (const auto hint = a->find("readOnlyHint"); hint != a->end() && hint->is_boolean()) out.read_only = *hint;
  return out;
}

std::string compact_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string quoted_argument_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : args[i]) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{{{:x}}}", byte);
          else out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace zelt::mcp
