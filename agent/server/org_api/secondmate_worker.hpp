// The worker that turns one accepted secondmate job into a Markdown report, read-only by
// construction: it lists the workspace tree and reads the named files inside the workspace root,
// makes one blocking model request that offers no tools, and writes nothing but the job's status
// in the job table. Runs on a thread of its own; the table lock is held only for status writes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/server/org_api/secondmate_api.hpp"

namespace zelt::org_api {

// The system prompt of every job's request (312 bytes).
inline constexpr std::string_view kSecondmateSystemPrompt =
    "You are a secondmate report worker. Work read-only. You cannot run commands, write files, or change any "
    "org/work-item state. Analyze the supplied brief and workspace context, then return a concise Markdown report "
    "with findings, evidence, uncertainties, and next steps. Never invent file contents or test results.";

// Runs job `job_id` to its end: running, the context, the model request, then "done" or
// "failed" unless the job was cancelled or pruned meanwhile (then its outcome is dropped).
void run_secondmate_job(SecondmateApiState state, std::string job_id, base::CancelFlag cancel);

// Appends "- <path relative to root>\n" for the entries of `dir`, sorted by name, depth first,
// down to three levels and 200 lines in all (`counter` counts them across the walk); what lies
// below a ".git" folder is left out, links to folders are listed but not followed, a folder that
// cannot be listed adds nothing.
void list_workspace_tree(const std::filesystem::path& root, const std::filesystem::path& dir, std::size_t depth,
                         std::size_t& counter, std::string& out);

// The workspace context of `request`: empty without a workspace key; else "### Tree", the tree,
// "### Files" and the context files, cut to a budget of 65,536 and masked. The failure text ends
// the job.
std::expected<std::string, std::string> secondmate_workspace_context(const SecondmateWorkspaces& workspaces,
                                                                     const agent_org::SecondmateJobRequest& request);

// The prompt: the job's fields under their headings, then the context (or "(no workspace context
// supplied)"), without a final line feed.
std::string secondmate_job_prompt(const agent_org::SecondmateJobRequest& request, std::string_view context);

}  // namespace zelt::org_api
