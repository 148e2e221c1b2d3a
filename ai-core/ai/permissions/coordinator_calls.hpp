// Whether a team's coordinator may run one tool call itself instead of delegating it: reads and
// web searches, writes of documents, the tools that manage the conversation, memory and workflow,
// and calls that no other member could run anyway. Pure: reads the arguments, the catalogue and
// the team's roster; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::permissions {

// What the test reads of a team: the coordinator's agent id and each member's tools.
struct TeamRoster {
  struct Member {
    std::string agent_id;
    std::vector<std::string> tools;
  };
  std::string name;
  std::string coordinator;
  std::vector<Member> members;
};

// True when the coordinator may run the call itself. The first step that applies decides: a
// `write_file` whose target (`path`, else `file` only when `path` is absent; trimmed, "\" as "/",
// leading "./" removed) has a document extension (md, markdown, txt, rst, org, adoc, asciidoc,
// any case); the named tools (`git` only for log and diff; `mcp_call` when read-only); a
// catalogue tool of kind Read or WebSearch other than `fetch_url` and `web_search`; otherwise
// whether no member but the coordinator lists the tool.
// The roster of an organisation: its name, the agent of its coordinator role (trimmed; empty when
// no role has the coordinator's id) and each role's trimmed agent with its tools.
TeamRoster team_roster(const agent_org::OrgDefinition& team);

bool is_doc_only_write_call(const TeamRoster& team, std::string_view tool_name, const nlohmann::json& args);

}  // namespace zelt::permissions
