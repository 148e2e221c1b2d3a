// The script of the mock model that evaluation replays run an agent against: rules, each pairing
// a condition on the incoming request with the answer the mock model gives. Read from case files
// and from JSON values; written only into a JSON value that the harness edits (placeholders) and
// reads back, which gives the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::evaluation {

namespace mock_when {
struct Always {
  bool operator==(const Always&) const = default;
};
struct Contains {  // the request's text contains this
  std::string text;
  bool operator==(const Contains&) const = default;
};
struct ToolCalled {  // the conversation holds a call of this tool
  std::string name;
  bool operator==(const ToolCalled&) const = default;
};
struct ToolResultsGte {  // at least this many tool results so far
  std::uint64_t count = 0;
  bool operator==(const ToolResultsGte&) const = default;
};
struct RequestIndexGte {  // the model request's index, from 0, is at least this
  std::uint64_t index = 0;
  bool operator==(const RequestIndexGte&) const = default;
};
}  // namespace mock_when

// When a mock rule answers: "Always" as a bare word; the others as one-key objects holding their
// text or their non-negative count ({"Contains": "deploy"}, {"ToolResultsGte": 3}).
struct MockWhen : std::variant<mock_when::Always, mock_when::Contains, mock_when::ToolCalled, mock_when::ToolResultsGte,
                               mock_when::RequestIndexGte> {
  using variant::variant;
};
constexpr auto record_variants(record::of<MockWhen>) {
  namespace m = mock_when;
  return record::external<MockWhen>("MockWhen", record::alt<m::Always>("Always"),
                                    record::alt<m::Contains>("Contains", &m::Contains::text),
                                    record::alt<m::ToolCalled>("ToolCalled", &m::ToolCalled::name),
                                    record::alt<m::ToolResultsGte>("ToolResultsGte", &m::ToolResultsGte::count),
                                    record::alt<m::RequestIndexGte>("RequestIndexGte", &m::RequestIndexGte::index));
}

namespace mock_reply {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// A tool call with JSON arguments, kept as given (any JSON value; null when missing).
struct ToolCall {
  std::string name;
  nlohmann::json args;
  bool operator==(const ToolCall&) const = default;
};
// A tool call whose arguments are a raw text, deliberately not checked as JSON.
struct RawToolCall {
  std::string name;
  std::string arguments;
  bool operator==(const RawToolCall&) const = default;
};
struct HttpError {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const HttpError&) const = default;
};
struct ReasoningOnly {  // reasoning content without reply text
  std::string text;
  bool operator==(const ReasoningOnly&) const = default;
};

constexpr auto record_fields(record::of<ToolCall>) {
  return record::describe<ToolCall>("ToolCall", record::field("name", &ToolCall::name),
                                    record::field("args", &ToolCall::args, record::default_value));
}
constexpr auto record_fields(record::of<RawToolCall>) {
  return record::describe<RawToolCall>("RawToolCall", record::field("name", &RawToolCall::name),
                                       record::field("arguments", &RawToolCall::arguments));
}
constexpr auto record_fields(record::of<HttpError>) {
  return record::describe<HttpError>("HttpError", record::field("status", &HttpError::status),
                                     record::field("body", &HttpError::body));
}
}  // namespace mock_reply

// The answer of one rule. Always a one-member object named after the variant: {"Text": "…"},
// {"ToolCall": {"name": …, "args": …}}, {"HttpError": {"status": 503, "body": "…"}}; a bare name
// is refused for every variant. From a parsed value the three record variants take only the
// object form.
struct MockReply : std::variant<mock_reply::Text, mock_reply::ToolCall, mock_reply::RawToolCall, mock_reply::HttpError,
                                mock_reply::ReasoningOnly> {
  using variant::variant;
};
constexpr auto record_variants(record::of<MockReply>) {
  namespace m = mock_reply;
  return record::external<MockReply>("MockReply", record::alt<m::Text>("Text", &m::Text::text),
                                     record::alt<m::ToolCall>("ToolCall"), record::alt<m::RawToolCall>("RawToolCall"),
                                     record::alt<m::HttpError>("HttpError"),
                                     record::alt<m::ReasoningOnly>("ReasoningOnly", &m::ReasoningOnly::text));
}

struct MockRule {
  MockWhen when;  // when the rule answers
  MockReply reply;
  bool operator==(const MockRule&) const = default;
};
constexpr auto record_fields(record::of<MockRule>) {
  return record::describe<MockRule>("MockRule", record::field("when", &MockRule::when),
                                    record::field("reply", &MockRule::reply));
}

// Readers from a parsed value; an object or (for a rule) an array, else the invalid-type error.
Result<MockReply> mock_reply_from_value(const nlohmann::json& value);
Result<MockRule> mock_rule_from_value(const nlohmann::json& value);

// The rules as a JSON array: each rule an object with `when`, then `reply`; "Always" the bare
// word, every other condition and every reply a one-key object (`ToolCall` with `name`, `args`;
// `RawToolCall` with `name`, `arguments`; `HttpError` with `status`, `body`).
nlohmann::ordered_json mock_rules_to_value(std::span<const MockRule> rules);

// Reads a rule list back from such a value (or any JSON array of rules); the first rule that does
// not read fails the list.
Result<std::vector<MockRule>> mock_rules_from_value(const nlohmann::ordered_json& value);

// The position of a variant name ("Text" 0 … "ReasoningOnly" 4), or the unknown-variant error
// listing the five names.
Result<std::size_t> mock_reply_variant_from_str(std::string_view name);

// Field positions (0-based) of a key, or the number of fields for any other key.
std::size_t mock_rule_field_from_str(std::string_view key);
std::size_t mock_reply_tool_call_field_from_str(std::string_view key);
std::size_t mock_reply_raw_tool_call_field_from_str(std::string_view key);
std::size_t mock_reply_http_error_field_from_str(std::string_view key);

}  // namespace zelt::evaluation
