#include "ai/provider/gate_edit.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(GateEdit, WritesEveryMemberInOrderWithoutWhiteSpace) {
  const struct {
    GateEdit edit;
    std::string json;
  } cases[] = {
      {{"prompt", std::nullopt, "temperature", 0.5, 0.7},
       R"({"component":"prompt","target":null,"field":"temperature","new_value":0.5,"old_value":0.7})"},
      {{"agent", "ops", "tools", {{"b", {1, 2}}, {"a", nullptr}}, nlohmann::json::array({"x", {{"k", "v"}}})},
       R"({"component":"agent","target":"ops","field":"tools","new_value":{"a":null,"b":[1,2]},"old_value":["x",{"k":"v"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(gate_edit_to_json(c.edit), c.json);
  }
}

}  // namespace
}  // namespace zelt::provider
