// The test project of the secondmate tests: a temporary project with organisation "org" (roles
// "lead" and "dev") whose secondmates and work items the tests set, a scripted secondmate on
// loopback, and readers of the files the operations write.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::secondmate::testing {

class SecondmateProject : public team_im::testing::TeamImProject {
 protected:
  // Writes organisation "org" with `secondmates` (and the budget, when given).
  void write_secondmate_org(std::vector<agent_org::Secondmate> secondmates,
                            std::optional<agent_org::OrgBudget> budget = std::nullopt) {
    auto org = team_im::testing::team_im_org("org", {});
    org.workspace = ".zelt-agent/org/org";  // what the validation of a saved definition asks for
    org.roles[1].instructions = "Read only.";
    org.secondmates = std::move(secondmates);
    org.budget = budget;
    write_org(org);
  }
  // A secondmate on the scripted server, without a token.
  agent_org::Secondmate scripted_secondmate(std::string id = "sm1") const {
    return {.id = std::move(id), .agent = "dev-agent", .endpoint = server.url()};
  }
  std::filesystem::path org_folder() const { return project() / ".zelt-agent" / "org" / "org"; }
  // The lines of the organisation's journal, parsed.
  std::vector<nlohmann::json> journal() const {
    std::vector<nlohmann::json> lines;
    const auto path = org_folder() / "journal.jsonl";
    if (!std::filesystem::exists(path)) return lines;
    std::istringstream in(zelt::testing::read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  http::testing::ScriptedHttpServer server;
};

}  // namespace zelt::secondmate::testing
