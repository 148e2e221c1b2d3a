// YAML input on the held road: scalars by the core schema, list forms, paths and positions.
#include "base/record/yaml_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record::yaml_fixtures {

enum class Transport { Auto, Http, Sse };
constexpr auto record_words(of<Transport>) { return words<Transport>("McpTransportKind", "auto", "http", "sse"); }

struct Node {
  std::string id;
  std::string agent_id;
  std::vector<std::string> depends_on;
  bool optional = false;
  std::uint32_t retry = 0;
};
constexpr auto record_fields(of<Node>) {
  return describe<Node>("WorkflowFileNode", field("id", &Node::id), field("agent_id", &Node::agent_id),
                        field("depends_on", &Node::depends_on, default_value), field("optional", &Node::optional, default_value),
                        field("retry", &Node::retry, default_value));
}

struct Workflow {
  std::string name;
  std::vector<Node> nodes;
  std::optional<std::string> note;
  Transport transport = Transport::Auto;
  nlohmann::json meta;
};
constexpr auto record_fields(of<Workflow>) {
  return describe<Workflow>("WorkflowFile", field("name", &Workflow::name), field("nodes", &Workflow::nodes),
                            field("note", &Workflow::note), field("transport", &Workflow::transport, default_value),
                            field("meta", &Workflow::meta, default_value));
}

}  // namespace zelt::record::yaml_fixtures

namespace zelt::record {
namespace {

using namespace yaml_fixtures;

std::string yaml_error(std::string_view text) {
  auto r = from_yaml<Workflow>(text);
  return r ? "ok" : r.error().message;
}

TEST(Yaml, ReadsARecordWithListsEnumerationsAndScalars) {
  auto w = from_yaml<Workflow>(R"(
name: build
transport: sse
nodes:
  - id: "1"
    agent_id: coder
    depends_on: [a, b]
    optional: true
    retry: 0x10
  - {id: two, agent_id: reviewer}
meta:
  plain: 5
  quoted: "5"
  float: 1.5
  nothing: ~
  yes_word: yes
)");
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(w->name, "build");
  EXPECT_EQ(w->transport, Transport::Sse);
  ASSERT_EQ(w->nodes.size(), 2u);
  EXPECT_EQ(w->nodes[0].id, "1");
  EXPECT_EQ(w->nodes[0].depends_on, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(w->nodes[0].optional);
  EXPECT_EQ(w->nodes[0].retry, 16u);
  EXPECT_EQ(w->nodes[1].agent_id, "reviewer");
  EXPECT_FALSE(w->note);
  EXPECT_EQ(w->meta.dump(), R"({"float":1.5,"nothing":null,"plain":5,"quoted":"5","yes_word":"yes"})");
}

TEST(Yaml, ListKeyFollowedByNothingIsEmptyButNullIsNot) {
  auto empty = from_yaml<Workflow>("name: x\nnodes:\nnote:\n");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->nodes.empty());
  EXPECT_FALSE(empty->note);
  EXPECT_EQ(yaml_error("name: x\nnodes: ~\n"), "nodes: invalid type: null, expected a sequence at line 2 column 8");
  EXPECT_EQ(yaml_error("name: x\nnodes: null\n"), "nodes: invalid type: null, expected a sequence at line 2 column 8");
  EXPECT_EQ(yaml_error("name: x\nnodes: {a: 1}\n"), "nodes: invalid type: map, expected a sequence at line 2 column 8");
}

TEST(Yaml, ErrorsNameThePathAndPositionOfTheNode) {
  const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"name: x\nnodes:\n  - {id: a, agent_id: b}\n  - {id: c, agent_id: d}\n  - id: e\n    agent_id: 5\n",
       "nodes[2].agent_id: invalid type: integer `5`, expected a string at line 6 column 15"},
      {"name: x\nnodes:\n  - id: e\n", "nodes[0]: missing field `agent_id` at line 3 column 5"},
      {"name: x\nnodes: []\ntransport: SSE\n", "transport: unknown variant `SSE`, expected one of `auto`, `http`, `sse` at line 3 column 12"},
      {"nodes: []\n", "missing field `name` at line 1 column 1"},
      {"5\n", "invalid type: integer `5`, expected struct WorkflowFile at line 1 column 1"},
      // A sequence is the positional form.
      {"- 1\n", "[0]: invalid type: integer `1`, expected a string at line 1 column 3"},
      {"name: [unclosed\n", "end of sequence flow not found at line 2 column 1"},
      {"name: x\nnodes: []\nname: y\n", "duplicate field `name` at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(yaml_error(c.yaml), c.error);
  }
}

TEST(Yaml, AliasesAreFollowedAndTheirExpansionIsBounded) {
  auto w = from_yaml<Workflow>("name: &n shared\nnodes:\n  - &node {id: a, agent_id: *n}\n  - *node\n");
  ASSERT_TRUE(w) << w.error().message;
  ASSERT_EQ(w->nodes.size(), 2u);
  EXPECT_EQ(w->nodes[1].agent_id, "shared");

  // Each level doubles the nodes of the one before: 2^25 leaves if expanded.
  std::string bomb = "a0: &a0 [x, x]\n";
  for (int i = 1; i <= 25; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + "]\n";
  }
  auto r = from_yaml<nlohmann::json>(bomb);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("repetition limit exceeded"), std::string::npos) << r.error().message;
}

TEST(Yaml, NestingIsLimited) {
  auto deep = [](int levels) { return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']'); };
  EXPECT_TRUE(from_yaml<nlohmann::json>(deep(127)));
  auto r = from_yaml<nlohmann::json>(deep(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace zelt::record
