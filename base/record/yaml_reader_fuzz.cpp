// libFuzzer target of the YAML road: arbitrary documents into held values and a small record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"
#include "base/record/yaml_reader.hpp"

namespace zelt::record::fuzz {

struct Node {
  std::string id;
  std::vector<std::string> depends_on;
  std::uint32_t retry = 0;
};
constexpr auto record_fields(of<Node>) {
  return describe<Node>("Node", field("id", &Node::id), field("depends_on", &Node::depends_on, default_value),
                        field("retry", &Node::retry, default_value));
}
struct Workflow {
  std::string name;
  std::vector<Node> nodes;
  nlohmann::json meta;
};
constexpr auto record_fields(of<Workflow>) {
  return describe<Workflow>("Workflow", field("name", &Workflow::name), field("nodes", &Workflow::nodes, default_value),
                            field("meta", &Workflow::meta, default_value));
}

}  // namespace zelt::record::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::record;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto any = from_yaml<nlohmann::json>(text);
  if (any) (void)to_text_compact(*any);
  auto workflow = from_yaml<fuzz::Workflow>(text);
  if (workflow) (void)to_text_pretty(*workflow);
  return 0;
}
