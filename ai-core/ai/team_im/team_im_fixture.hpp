// The test project of the team-chat tests: a temporary project folder whose organisations and work
// items the tests write through the organisation library's own writers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::team_im::testing {

// An organisation `id` whose coordinator is "lead" (played by agent "lead-agent"), with a role
// "dev" (agent "dev-agent") and the given channels.
inline agent_org::OrgDefinition team_im_org(std::string id, std::vector<agent_org::OrgChannel> channels) {
  agent_org::OrgDefinition org;
  org.id = std::move(id);
  org.name = "Team " + org.id;
  org.coordinator = "lead";
  org.roles = {{.id = "lead", .name = "Lead", .agent = "lead-agent"}, {.id = "dev", .name = "Dev", .agent = "dev-agent"}};
  org.channels = std::move(channels);
  return org;
}

inline agent_org::WorkItem team_im_item(std::string id, std::string status, std::string room_id = "") {
  agent_org::WorkItem item;
  item.id = std::move(id);
  item.title = "Title " + item.id;
  item.goal = "G";
  item.role = "dev";
  item.status = std::move(status);
  item.created_at = item.updated_at = "2026-01-01 00:00:00";
  item.brief_path = "briefs/" + item.id + ".md";
  item.room_id = std::move(room_id);
  return item;
}

class TeamImProject : public ::testing::Test {
 protected:
  const std::filesystem::path& project() const { return dir_.path(); }
  void write_org(const agent_org::OrgDefinition& org) const {
    const auto dir = agent_org::org_dir(project(), org.id);
    ASSERT_TRUE(dir) << dir.error();
    const auto written = agent_org::write_org_file(*dir / "org.json", agent_org::org_definition_file_text(org));
    ASSERT_TRUE(written) << written.error();
  }
  void write_item(std::string_view org_id, agent_org::WorkItem item) const {
    const auto saved = agent_org::save_work_item(project(), org_id, item);
    ASSERT_TRUE(saved) << saved.error();
  }

 private:
  zelt::testing::ScopedTempDir dir_;
};

}  // namespace zelt::team_im::testing
