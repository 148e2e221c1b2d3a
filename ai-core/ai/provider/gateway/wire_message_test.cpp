#include <gtest/gtest.h>

#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;

ChatMessageWire wire(std::string role, json content) {
  ChatMessageWire w;
  w.role = std::move(role);
  w.content = std::move(content);
  w.tool_call_id = "call_1";
  w.name = "read_file";
  ToolCall call;
  call.id = "call_1";
  w.tool_calls = std::vector<ToolCall>{call};
  return w;
}

TEST(WireMessage, EachRoleKeepsItsOwnFields) {
  struct Case {
    std::string name;
    ChatMessageWire in;
    std::optional<ChatMessage> out;
  };
  ToolCall call;
  call.id = "call_1";
  const auto calls = std::vector<ToolCall>{call};
  const std::vector<Case> cases{
      {"user null", wire("user", nullptr), ChatMessage{"user", std::nullopt, {}, {}, {}, {}}},
      {"user blanks", wire("user", "  "), ChatMessage{"user", std::nullopt, {}, {}, {}, {}}},
      {"user text keeps its blanks", wire("user", " hi "), ChatMessage{"user", json(" hi "), {}, {}, {}, {}}},
      {"user number", wire("user", 5), ChatMessage{"user", json(5), {}, {}, {}, {}}},
      {"user parts", wire("user", json::array({{{"type", "text"}, {"text", "x"}}})),
       ChatMessage{"user", json::array({{{"type", "text"}, {"text", "x"}}}), {}, {}, {}, {}}},
      {"tool null", wire("tool", nullptr), ChatMessage{"tool", json(""), {}, "call_1", "read_file", {}}},
      {"tool blank", wire("tool", " \n"), ChatMessage{"tool", json(""), {}, "call_1", "read_file", {}}},
      {"tool text", wire("tool", "ok"), ChatMessage{"tool", json("ok"), {}, "call_1", "read_file", {}}},
      {"assistant calls, no content", wire("assistant", nullptr), ChatMessage{"assistant", std::nullopt, calls, {}, {}, {}}},
      {"assistant text", wire("assistant", "done"), ChatMessage{"assistant", json("done"), calls, {}, {}, {}}},
      {"system", wire("system", "rules"), std::nullopt},
      {"capitalised", wire("User", "hi"), std::nullopt},
      {"developer", wire("developer", "x"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wire_message_to_chat_message(c.in), c.out);
  }
}

}  // namespace
}  // namespace zelt::provider
