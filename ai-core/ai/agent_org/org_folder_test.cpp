#include "ai/agent_org/org_folder.hpp"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

std::vector<std::string> org_folder_journal_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(zelt::testing::read_file(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The decision line joins what the journal already holds, with its keys in their fixed order and
// the id as given; an id the folder check refuses writes nowhere, and a journal that cannot be
// written is not reported.
TEST(TicketDecisionJournal, AppendsOneLineInKeyOrderAndStaysSilentOnFailures) {
  zelt::testing::ScopedTempDir project;
  const auto journal = project / ".zelt-agent/org/team-a/journal.jsonl";
  zelt::testing::write_file(journal, "{\"event\":\"admin_action\"}\n");

  record_ticket_decision(project.path(), "team-a", "ticket-20260101-000000-abcdef", "approved", "web");
  record_ticket_decision(project.path(), "../escape", "t1", "approved", "web");
  record_ticket_decision(project.path(), "", "t1", "approved", "web");

  const auto lines = org_folder_journal_lines(journal);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\{"event":"ticket_decision","org":"team-a","source":"web",)"
                                                    R"("status":"approved","ticket_id":"ticket-20260101-000000-abcdef",)"
                                                    R"("ts":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"\})")))
      << lines[1];
  EXPECT_FALSE(std::filesystem::exists(project / ".zelt-agent/escape"));

  // A folder where the journal should be: nothing is written, nothing thrown.
  std::filesystem::create_directories(project / ".zelt-agent/org/team-b/journal.jsonl");
  record_ticket_decision(project.path(), "team-b", "t1", "submitted", "web");
  EXPECT_TRUE(std::filesystem::is_directory(project / ".zelt-agent/org/team-b/journal.jsonl"));
}

}  // namespace
}  // namespace zelt::agent_org
