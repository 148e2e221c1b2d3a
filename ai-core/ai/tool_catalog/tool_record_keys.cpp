#include "ai/tool_catalog/tool_record_keys.hpp"

#include <algorithm>
#include <span>

namespace zelt::tools {

namespace {

std::size_t position(std::span<const std::string_view> keys, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::find(keys, key) - keys.begin());
}

}  // namespace

std::size_t tool_call_field_from_str(std::string_view key) { return position(kToolCallKeys, key); }
std::size_t function_call_field_from_str(std::string_view key) { return position(kFunctionCallKeys, key); }
std::size_t skill_field_ident(std::string_view key) { return position(kSkillKeys, key); }

}  // namespace zelt::tools
