#include "ai/mcp/mcp_server_entry.hpp"

#include <fmt/format.h>

#include "base/http/url_text.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

bool mcp_entry_is_valid(const config::McpServerConfig& entry) {
  return !base::is_unicode_blank(entry.name) &&
         (!base::is_unicode_blank(entry.url) || !base::is_unicode_blank(entry.command));
}

bool mcp_entry_is_remote(const config::McpServerConfig& entry) { return !base::is_unicode_blank(entry.url); }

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

std::vector<McpToolDescriptor> listed_mcp_tools(const nlohmann::json& answer) {
  std::vector<McpToolDescriptor> out;
  if (!answer.is_object()) return out;
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return out;
  const auto tools = result->find("tools");
  if (tools == result->end() || !tools->is_array()) return out;
  for (const auto& element : *tools)
    if (auto tool = read_mcp_tool_descriptor(element)) out.push_back(std::move(*tool));
  return out;
}

nlohmann::json mcp_initialize_params(std::string_view protocol_version) {
  return {
      {"capabilities", nlohmann::json::object()},
      {"clientInfo", {{"name", "zelt-agent"}, {"version", "1.0.0"}}},
      {"protocolVersion", protocol_version},
  };
}

std::optional<std::string> mcp_result_texts(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return std::nullopt;
  std::optional<std::string> out;
  for (const auto& item : *content) {
    if (!item.is_object() || item.value("type", nlohmann::json()) != "text") continue;
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string()) continue;
    if (out) out->push_back('\n');
    else out.emplace();
    *out += text->get<std::string>();
  }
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
