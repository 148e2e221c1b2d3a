// The test project of the organisation tool's tests: a temporary project in which the tests call
// the two halves as the dispatcher does, with readers of what the calls wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/org_tool/org_tool.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org::testing {

class OrgToolProject : public ::testing::Test {
 protected:
  const std::filesystem::path& root() const { return dir_.path(); }
  OrgToolCaller caller() const { return {.project_root = root(), .session_org_id = session_org, .agent_id = agent}; }
  // The reply or "error:" and the error text.
  std::string write(const nlohmann::json& arguments) const { return text_of(handle_agent_org_write(arguments, caller())); }
  std::string read(const nlohmann::json& arguments) const { return text_of(handle_agent_org_read(arguments, caller())); }
  // Creates the software factory (roles firstmate, scout, builder, reviewer, ops).
  void init_factory() const { ASSERT_TRUE(write({{"action", "init"}}).starts_with("✅")); }
  // Creates a work item through `brief` and gives its id.
  std::string brief(nlohmann::json extra = nlohmann::json::object()) const {
    extra["action"] = "brief";
    if (!extra.contains("title")) extra["title"] = "T";
    if (!extra.contains("goal")) extra["goal"] = "G";
    const std::string reply = write(extra);
    const std::string marker = "✅ 工作项 ";
    if (!reply.starts_with(marker)) {
      ADD_FAILURE() << reply;
      return {};
    }
    const auto start = marker.size();
    return reply.substr(start, reply.find(' ', start) - start);
  }
  std::vector<WorkItem> items(std::string_view org = "software-factory") const {
    return list_current_org_state(root(), org).value_or(std::vector<WorkItem>{});
  }
  std::filesystem::path org_folder(std::string_view org = "software-factory") const {
    return root() / ".zelt-agent" / "org" / std::string(org);
  }

  std::string session_org;
  std::optional<std::string> agent;

 private:
  static std::string text_of(const std::expected<std::string, std::string>& reply) {
    return reply ? *reply : "error:" + reply.error();
  }
  zelt::testing::ScopedTempDir dir_;
};

}  // namespace zelt::agent_org::testing
