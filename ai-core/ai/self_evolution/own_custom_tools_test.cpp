#include "ai/self_evolution/own_custom_tools.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/paths.hpp"

namespace zelt::self_evolution {
namespace {

void write_custom_tools(const std::string& text) {
  const auto path = base::data_path("ai/custom_tools.json");
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(OwnCustomTools, PluginToolsAndNamelessItemsAreLeftOut) {
  std::filesystem::remove(base::data_path("ai/custom_tools.json"));
  EXPECT_TRUE(own_custom_tool_names().empty());
  struct Case {
    std::string file;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {R"([{"name":"a","source":"plugin:acme"},{"name":"b","source":"manual"},{"source":"manual"},)"
       R"({"name":"c"},{"name":7},"x",{"name":"d","source":"Plugin:x"},{"name":"e","source":3}])",
       {"b", "c", "d", "e"}},
      {R"({"name":"a"})", {}},
      {"[not json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_custom_tools(c.file);
    EXPECT_EQ(own_custom_tool_names(), c.names);
  }
}

}  // namespace
}  // namespace zelt::self_evolution
