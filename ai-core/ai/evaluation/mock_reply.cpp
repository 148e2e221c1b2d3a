#include "ai/evaluation/mock_reply.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::evaluation {

Result<MockReply> mock_reply_from_value(const nlohmann::json& value) { return record::from_json<MockReply>(value); }

Result<MockRule> mock_rule_from_value(const nlohmann::json& value) { return record::from_json<MockRule>(value); }

nlohmann::ordered_json mock_rules_to_value(std::span<const MockRule> rules) {
  auto out = nlohmann::ordered_json::array();
  for (const MockRule& rule : rules) out.push_back(record::to_json<MockRule, nlohmann::ordered_json>(rule));
  return out;
}

Result<std::vector<MockRule>> mock_rules_from_value(const nlohmann::ordered_json& value) {
  record::ValueContext c;
  c.context = &record::ReadContext::standard();
  std::vector<MockRule> out;
  if (!record::read_value(c, value, out)) return std::unexpected(c.error.to_error());
  return out;
}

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

}  // namespace zelt::evaluation
