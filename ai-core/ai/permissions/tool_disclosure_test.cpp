#include "ai/permissions/tool_disclosure.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

using config::ToolTier;
using json = nlohmann::json;

tools::CustomTool custom(std::string name, std::string command = "run") {
  return tools::CustomTool{.name = std::move(name), .description = "自定义工具", .parameters = json::object(),
                           .command_template = std::move(command), .source = std::nullopt};
}

std::vector<std::string> lines_of(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = report.find('\n') + 1;
  while (start < report.size()) {
    const auto end = std::min(report.find('\n', start), report.size());
    lines.push_back(report.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A session's facts that each test changes; the thread's turn grants and the custom tools are put
// back afterwards.
config::AgentCapability limits(std::optional<std::vector<std::string>> allow, std::vector<std::string> deny,
                               std::optional<ToolTier> max_tier) {
  config::AgentCapability out;
  out.tools_allow = std::move(allow);
  out.tools_deny = std::move(deny);
  out.max_tier = max_tier;
  return out;
}

class ToolDisclosureTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  config::PermissionSet permissions_;
  config::AgentCapabilityMap limits_;
  DisclosureFacts facts_{ToolTier::Extended, permissions_, limits_, false};
  tools::TurnToolGrants saved_ = tools::install_turn_tool_grants({});

  ~ToolDisclosureTest() override {
    tools::restore_turn_tool_grants(std::move(saved_));
    (void)tools::replace_custom_tools({});
  }
  void deny(std::string tool) {
    permissions_.tool_overrides.push_back({.tool_name = std::move(tool), .mode = config::ToolPermissionMode::Deny});
  }
  bool disclosed(std::string_view tool) { return is_tool_disclosed(facts_, "coder", tool); }
  std::string line_of(std::string_view tool, bool include_hidden = true) {
    for (const auto& line : lines_of(explain_tool_access(facts_, "coder", tool, std::nullopt, include_hidden)))
      if (line.starts_with(fmt::format("- {} |", tool))) return line;
    return "";
  }
};

TEST_F(ToolDisclosureTest, DisclosureFollowsDenyTierAgentLimitsAndTheReadOnlyTurn) {
  (void)tools::replace_custom_tools({custom("deploy")});
  EXPECT_TRUE(disclosed("read_file"));
  EXPECT_FALSE(disclosed("no_such_tool"));

  deny("list_dir");  // a legacy name denies the current tool
  EXPECT_FALSE(disclosed("list_directory"));

  facts_.tier = ToolTier::Core;
  EXPECT_FALSE(disclosed("web_search"));
  EXPECT_FALSE(disclosed("deploy"));
  facts_.tier = ToolTier::Standard;
  EXPECT_TRUE(disclosed("deploy"));

  limits_["coder"] = limits(std::vector<std::string>{}, {}, std::nullopt);
  EXPECT_FALSE(disclosed("read_file"));
  EXPECT_TRUE(is_tool_disclosed(facts_, "other", "read_file"));
  tools::add_turn_tool_grant({"read_file", false, tools::GrantScope::Turn});
  EXPECT_TRUE(disclosed("read_file"));
  limits_["coder"] = limits(std::nullopt, {"send_email"}, std::nullopt);
  facts_.tier = ToolTier::Extended;
  EXPECT_FALSE(disclosed("email"));

  facts_.read_only_turn = true;
  EXPECT_FALSE(disclosed("write_file"));
  EXPECT_TRUE(disclosed("read_file"));
}

TEST_F(ToolDisclosureTest, TheReportCountsCapsAndNotesItsLines) {
  const auto builtins = tools::builtin_tool_catalog().size();
  const struct {
    std::size_t tools;
    bool note;
  } cases[] = {{120, true}, {80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tools);
    std::vector<tools::CustomTool> customs;
    for (std::size_t i = builtins; i < c.tools; ++i) customs.push_back(custom(fmt::format("zz_custom_{:03}", i)));
    ASSERT_TRUE(tools::replace_custom_tools(customs));
    const auto report = explain_tool_access(facts_, "assistant", std::nullopt, std::nullopt, true);
    const auto header = report.substr(0, report.find('\n'));
    EXPECT_EQ(header, c.note ? fmt::format("tools: {} matched (showing first 80; narrow with query/tier)", c.tools)
                             : fmt::format("tools: {} matched", c.tools));
    EXPECT_EQ(lines_of(report).size(), 80u);
  }
}

TEST_F(ToolDisclosureTest, HiddenToolsAreCountedButListedOnlyOnRequest) {
  deny("web_search");
  const auto hidden = explain_tool_access(facts_, "coder", "web_search", std::nullopt, false);
  const auto listed = explain_tool_access(facts_, "coder", "web_search", std::nullopt, true);
  EXPECT_EQ(hidden.substr(0, hidden.find('\n')), listed.substr(0, listed.find('\n')));
  EXPECT_EQ(lines_of(hidden).size() + 1, lines_of(listed).size());
  EXPECT_EQ(line_of("web_search", false), "");
  EXPECT_TRUE(line_of("web_search")
                  .starts_with("- web_search | standard | web_search | medium | confirm | disclosed=no | "
                               "hidden_by=global_deny | grant=none | "))
      << line_of("web_search");
  EXPECT_EQ(explain_tool_access(facts_, "coder", "no tool is called like this", std::nullopt, true),
            "tools: 0 matched\n");
}

TEST_F(ToolDisclosureTest, TierAndQueryFilters) {
  const auto extended = lines_of(explain_tool_access(facts_, "coder", std::nullopt, " Ext ", true));
  ASSERT_FALSE(extended.empty());
  for (const auto& line : extended) EXPECT_NE(line.find(" | extended | "), std::string::npos) << line;
  const auto all = explain_tool_access(facts_, "coder", std::nullopt, std::nullopt, true);
  EXPECT_EQ(explain_tool_access(facts_, "coder", std::nullopt, "pro", true), all);
  EXPECT_EQ(explain_tool_access(facts_, "coder", "READ_FILE", std::nullopt, true),
            explain_tool_access(facts_, "coder", "read_file", std::nullopt, true));
}

TEST_F(ToolDisclosureTest, HiddenByAndGrantTexts) {
  limits_["coder"] = limits(std::vector<std::string>{"read_file"}, {}, ToolTier::Standard);
  EXPECT_NE(line_of("computer").find("disclosed=no | hidden_by=tier | grant=none"), std::string::npos);
  EXPECT_NE(line_of("web_search").find("disclosed=no | hidden_by=agent_allow"), std::string::npos);
  EXPECT_EQ(line_of("computer", false), "");

  tools::add_turn_tool_grant({"computer", false, tools::GrantScope::Session});
  EXPECT_NE(line_of("computer").find("disclosed=yes | hidden_by=none | grant=session(active)"), std::string::npos);

  limits_.clear();
  facts_.read_only_turn = true;
  EXPECT_NE(line_of("write_file").find("disclosed=no | hidden_by=phase"), std::string::npos);

  (void)tools::replace_custom_tools({custom("deploy")});
  ASSERT_TRUE(create_tool_grant("deploy", false, GrantSource::Settings, "", std::nullopt));
  EXPECT_NE(line_of("deploy").find(
                "- deploy | standard | shell | high | confirm | disclosed=yes | hidden_by=none | grant=always(active) | "
                "自定义工具"),
            std::string::npos)
      << line_of("deploy");
  (void)tools::replace_custom_tools({custom("deploy", "run --all")});
  EXPECT_NE(line_of("deploy").find("grant=always(needs_review)"), std::string::npos) << line_of("deploy");
}

}  // namespace
}  // namespace zelt::permissions
