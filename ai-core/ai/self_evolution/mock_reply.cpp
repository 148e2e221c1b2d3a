#include "ai/self_evolution/mock_reply.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::self_evolution {

Result<MockReply> mock_reply_from_value(const nlohmann::json& value) { return record::from_json<MockReply>(value); }

Result<MockRule> mock_rule_from_value(const nlohmann::json& value) { return record::from_json<MockRule>(value); }

Result<std::size_t> mock_reply_variant_from_str(std::string_view name) {
  return record::variant_position<MockReply>(name);
}

std::size_t mock_rule_field_from_str(std::string_view key) { return record::field_position<MockRule>(key); }
std::size_t mock_reply_tool_call_field_from_str(std::string_view key) {
  return record::field_position<mock_reply::ToolCall>(key);
}
std::size_t mock_reply_raw_tool_call_field_from_str(std::string_view key) {
  return record::field_position<mock_reply::RawToolCall>(key);
}
std::size_t mock_reply_http_error_field_from_str(std::string_view key) {
  return record::field_position<mock_reply::HttpError>(key);
}

}  // namespace zelt::self_evolution
