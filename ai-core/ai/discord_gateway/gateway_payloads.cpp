#include "ai/discord_gateway/gateway_payloads.hpp"

#include <memory>

#include <nlohmann/json.hpp>

namespace zelt::discord_gateway {
namespace {

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

std::chrono::milliseconds hello_heartbeat_period(const nlohmann::json& hello) {
  static const nlohmann::json::json_pointer kInterval("/d/heartbeat_interval");
  if (!hello.is_object() || !hello.contains(kInterval)) return kDefaultHeartbeatPeriod;
  const nlohmann::json& interval = hello.at(kInterval);
  if (!interval.is_number_unsigned()) return kDefaultHeartbeatPeriod;
  const std::uint64_t millis = interval.get<std::uint64_t>();
  if (millis < static_cast<std::uint64_t>(kShortestHeartbeatPeriod.count())) return kShortestHeartbeatPeriod;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(millis));
}

GatewayPayloadAction read_gateway_payload(const nlohmann::json& payload) {
  GatewayPayloadAction action;
  if (!payload.is_object()) return action;
  action.sequence = unsigned_member(payload, "s");
  if (!payload.contains("op")) return action;
  // An `op` that is no unsigned integer is an unknown opcode, ignored like the others.
  switch (unsigned_member(payload, "op").value_or(UINT64_MAX)) {
    case 0: {
      const auto event = payload.find("t");
      const auto data = payload.find("d");
      if (event != payload.end() && event->is_string() && *event == "MESSAGE_CREATE" && data != payload.end()) {
        action.kind = GatewayPayloadAction::Kind::MessageCreated;
        action.message = std::make_shared<const nlohmann::json>(*data);
      }
      break;
    }
    case 7:
    case 9:
      action.kind = GatewayPayloadAction::Kind::Reconnect;
      break;
    case 10:
      action.kind = GatewayPayloadAction::Kind::Hello;
      action.period = hello_heartbeat_period(payload);
      break;
    default:
      break;
  }
  return action;
}

std::string identify_frame(std::string_view bot_token) {
  // nlohmann::json keeps object keys in ascending order, the order the gateway frames are sent in.
  const nlohmann::json frame = {
      {"op", 2},
      {"d",
       {{"token", "Bot " + std::string(bot_token)},
        {"intents", kGatewayIntents},
        {"properties", {{"os", "linux"}, {"browser", "zelt-agent"}, {"device", "zelt-agent"}}}}}};
  return frame.dump();
}

std::string heartbeat_frame(std::uint64_t last_sequence) {
  nlohmann::json frame = {{"op", 1}, {"d", nullptr}};
  if (last_sequence != 0) frame["d"] = last_sequence;
  return frame.dump();
}

}  // namespace zelt::discord_gateway
