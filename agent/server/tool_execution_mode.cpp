#include "agent/server/tool_execution_mode.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::server {

bool is_server_mode_value(std::optional<std::string_view> value) {
  return value && base::ascii_lower(base::trim_unicode_space(*value)) == "server";
}

std::string normalize_tool_execution_mode(std::string_view mode) {
  return is_server_mode_value(mode) ? "server" : "client";
}

}  // namespace zelt::server
