#include "ai/tool_catalog/execute/delegation_marker.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools {

namespace {

std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

nlohmann::json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

DelegationLimits parse_delegation_limits(const nlohmann::json* budget) {
  DelegationLimits limits;
  if (budget == nullptr || !budget->is_object()) return limits;
  if (auto rounds = non_negative_integer(*budget, "max_rounds")) limits.max_rounds = std::max<std::uint64_t>(*rounds, 1);
  if (auto calls = non_negative_integer(*budget, "max_calls")) limits.max_calls = std::max<std::uint64_t>(*calls, 1);
  if (auto pct = non_negative_integer(*budget, "max_context_pct"))
    limits.max_context_pct = static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*pct, 20, 90));
  return limits;
}

std::string build_delegation_marker(std::string_view agent_id, std::string_view task, std::string_view output_schema,
                                    const std::optional<std::string>& work_item_id, const DelegationLimits& limits) {
  // nlohmann::json keeps object keys in byte order, which is the sorted order the marker wants.
  nlohmann::json payload = nlohmann::json::object();
  payload["agent_id"] = agent_id;
  if (limits.any()) {
    payload["budget"] = {{"max_calls", optional_number(limits.max_calls)},
                         {"max_context_pct", limits.max_context_pct ? nlohmann::json(*limits.max_context_pct)
                                                                    : nlohmann::json(nullptr)},
                         {"max_rounds", optional_number(limits.max_rounds)}};
  } else {
    payload["budget"] = nullptr;
  }
  payload["output_schema"] = output_schema.empty() ? nlohmann::json(nullptr) : nlohmann::json(output_schema);
  payload["task"] = task;
  payload["work_item_id"] = work_item_id && !base::is_unicode_blank(*work_item_id) ? nlohmann::json(*work_item_id)
                                                                                    : nlohmann::json(nullptr);
  return std::string(kDelegationMarker) + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<DelegationRequest> parse_delegation_marker(std::string_view text) {
  if (!text.starts_with(kDelegationMarker)) return std::nullopt;
  const auto rest = text.substr(kDelegationMarker.size());
  const auto value = nlohmann::json::parse(rest, nullptr, false);
  if (value.is_object()) {
    auto agent = value.find("agent_id");
    auto task = value.find("task");
    if (agent != value.end() && agent->is_string() && task != value.end() && task->is_string()) {
      DelegationRequest request;
      request.agent_id = agent->get<std::string>();
      request.task = task->get<std::string>();
      if (auto schema = value.find("output_schema");
          schema != value.end() && schema->is_string() && !schema->get_ref<const std::string&>().empty())
        request.output_schema = schema->get<std::string>();
      if (auto item = value.find("work_item_id");
          item != value.end() && item->is_string() && !base::is_unicode_blank(item->get_ref<const std::string&>()))
        request.work_item_id = item->get<std::string>();
      auto budget = value.find("budget");
      request.budget = parse_delegation_limits(budget == value.end() ? nullptr : &*budget);
      return request;
    }
  }
  log::warn("ai.delegation", "收到旧格式 __DELEGATION__ 标记（一行一段），按 legacy 口径解析");
  DelegationRequest request;
  const auto first = rest.find('\n');
  request.agent_id = std::string(rest.substr(0, first));
  if (first != std::string_view::npos) {
    const auto after = rest.substr(first + 1);
    const auto second = after.find('\n');
    request.task = std::string(after.substr(0, second));
    if (second != std::string_view::npos && second + 1 < after.size())
      request.output_schema = std::string(after.substr(second + 1));
  }
  return request;
}

}  // namespace zelt::tools
