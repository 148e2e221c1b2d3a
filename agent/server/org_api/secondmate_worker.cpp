#include "agent/server/org_api/secondmate_worker.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/failover.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/redaction.hpp"

namespace zelt::org_api {

namespace fs = std::filesystem;

namespace {

using agent_org::SecondmateJobRequest;

constexpr std::size_t kTreeDepth = 3;
constexpr std::size_t kTreeLines = 200;
constexpr std::size_t kFileBudget = 65'536;
constexpr std::size_t kMaxPromptBytes = 262'144;
constexpr std::size_t kSummaryChars = 200;
constexpr std::size_t kReportChars = 262'144;
constexpr std::size_t kErrorChars = 2'000;

// What one job ends with: the report and its tokens, or the failure text.
struct JobReport {
  std::string markdown;
  std::uint64_t tokens = 0;
};
using JobOutcome = std::expected<JobReport, std::string>;

std::string quoted_path(std::string_view path) { return fmt::format("`{}`", path); }

bool has_parent_component(const fs::path& path) {
  return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

// The job's entry under the lock, when it is still there; `change` runs while the lock is held.
template <class Change>
bool with_entry(const SecondmateApiState& state, const std::string& job_id, Change&& change) {
  std::lock_guard lock(state.jobs->mu);
  const auto found = state.jobs->jobs.find(job_id);
  if (found == state.jobs->jobs.end()) return false;
  change(found->second);
  return true;
}

JobOutcome ask_model(config::AiConfig config, const std::string& prompt) {
  chat::ChatMessage user;
  user.role = "user";
  user.content = prompt;
  const std::vector<chat::ChatMessage> messages{std::move(user)};
  auto answer = provider::complete_with_default_profile(config, kSecondmateSystemPrompt, messages, nullptr,
                                                        provider::ToolUse::Off);
  if (!answer) return std::unexpected("provider error: " + provider::fmt_api_error(answer.error()));
  const auto& content = answer->result.content;
  if (!content || base::is_unicode_blank(*content)) return std::unexpected(std::string("provider returned an empty report"));
  return JobReport{*content, answer->result.usage.total_tokens};
}

// Steps 4 to 9 of a job: configuration, context, prompt, model. Cancelled → nothing.
std::optional<JobOutcome> work_on(const SecondmateApiState& state, const SecondmateJobRequest& request,
                                  const base::CancelFlag& cancel) {
  config::AiConfig config = config_store::current_ai_config();
  const std::uint64_t asked = std::clamp<std::uint64_t>(request.limits.max_tokens, 1,
                                                        std::numeric_limits<std::uint32_t>::max());
  config.max_tokens = std::min<std::uint32_t>(config.max_tokens, static_cast<std::uint32_t>(asked));
  if (!config.enabled || !config::ai_configured_hooked(config))
    return JobOutcome(std::unexpected(std::string("AI is disabled or not configured")));
  auto context = secondmate_workspace_context(*state.workspaces, request);
  if (!context) return JobOutcome(std::unexpected(std::move(context.error())));
  if (base::is_cancelled(cancel)) return std::nullopt;
  const std::string prompt = secondmate_job_prompt(request, *context);
  if (prompt.size() > kMaxPromptBytes) return JobOutcome(std::unexpected(std::string("job prompt too large")));
  return ask_model(std::move(config), prompt);
}

}  // namespace

void list_workspace_tree(const fs::path& root, const fs::path& dir, std::size_t depth, std::size_t& counter,
                         std::string& out) {
  if (depth >= kTreeDepth || counter >= kTreeLines) return;
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return;
  std::vector<fs::directory_entry> listed;
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    listed.push_back(*entries);
  }
  std::ranges::sort(listed, [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& entry : listed) {
    if (counter >= kTreeLines) return;
    const std::string relative = base::decode_utf8_lossy(entry.path().lexically_relative(root).native());
    if (relative.starts_with(".git/") || relative.find("/.git/") != std::string::npos) continue;
    ++counter;
    out += "- ";
    out += relative;
    out += '\n';
    std::error_code kind_ec;
    if (!entry.is_symlink(kind_ec) && entry.is_directory(kind_ec))
      list_workspace_tree(root, entry.path(), depth + 1, counter, out);
  }
}

std::expected<std::string, std::string> secondmate_workspace_context(const SecondmateWorkspaces& workspaces,
                                                                     const SecondmateJobRequest& request) {
  if (!request.workspace_key || request.workspace_key->empty()) return std::string();
  const auto found = workspaces.find(*request.workspace_key);
  if (found == workspaces.end()) return std::unexpected(std::string("unknown workspace_key"));
  std::error_code ec;
  const fs::path root = fs::canonical(found->second, ec);
  if (ec) return std::unexpected("workspace root unavailable: " + ec.message());

  std::string context = "### Tree\n\n";
  std::size_t counter = 0;
  list_workspace_tree(root, root, 0, counter, context);
  context += "\n### Files\n\n";
  std::size_t taken = 0;  // bytes of the files read so far, before any cut
  for (const std::string& p : request.context_paths) {
    // A spent budget leaves the remaining paths unexamined: a file that could not be quoted is
    // not read, and a later path that would fail does not fail the job.
    if (taken >= kFileBudget) break;
    const fs::path relative(p);
    if (relative.is_absolute() || has_parent_component(relative))
      return std::unexpected("invalid context path " + quoted_path(p));
    const fs::path file = fs::canonical(root / relative, ec);
    if (ec) return std::unexpected(fmt::format("context path {} unavailable: {}", quoted_path(p), ec.message()));
    if (!base::path_starts_with(file, root))
      return std::unexpected(fmt::format("context path {} escapes workspace", quoted_path(p)));
    auto bytes = base::read_file_bytes(file);
    std::string reason;
    if (!bytes) reason = bytes.error().message;
    else if (!*bytes) reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
    else if (!base::is_valid_utf8(**bytes)) reason = "stream did not contain valid UTF-8";
    if (!reason.empty())
      return std::unexpected(fmt::format("context path {} is not readable text: {}", quoted_path(p), reason));
    const std::string& text = **bytes;
    context += "#### " + p + "\n\n```text\n";
    context += log::redact_json_or_text(base::prefix_chars(text, kFileBudget - taken));
    context += "\n```\n\n";
    taken += text.size();
  }
  return context;
}

std::string secondmate_job_prompt(const SecondmateJobRequest& request, std::string_view context) {
  std::string prompt = "# Secondmate job\n\n- org: " + request.org_id;
  prompt += "\n- work item: " + request.work_item_id;
  prompt += "\n- role: " + request.role;
  prompt += "\n- agent: " + request.agent;
  prompt += "\n- title: " + request.title;
  prompt += "\n\n## Goal\n" + request.goal;
  prompt += "\n\n## Acceptance\n" + request.acceptance;
  prompt += "\n\n## Role instructions\n" + request.instructions;
  prompt += "\n\n## Brief\n" + request.brief_markdown;
  prompt += "\n\n## Workspace context\n";
  prompt += context.empty() ? std::string_view("(no workspace context supplied)") : context;
  return prompt;
}

void run_secondmate_job(SecondmateApiState state, std::string job_id, base::CancelFlag cancel) {
  if (base::is_cancelled(cancel)) return;
  std::optional<SecondmateJobRequest> request;
  with_entry(state, job_id, [&](SecondmateJobEntry& entry) {
    if (!base::is_cancelled(entry.cancel)) {
      entry.status.status = "running";
      entry.status.progress = "running";
      entry.status.updated_at = base::now_local_timestamp();
    }
    request = entry.request;
  });
  if (!request) return;  // pruned before it started

  std::optional<JobOutcome> outcome;
  try {
    outcome = work_on(state, *request, cancel);
  } catch (const std::exception& e) {
    outcome = JobOutcome(std::unexpected(std::string(e.what())));
  }
  if (!outcome) return;
  with_entry(state, job_id, [&](SecondmateJobEntry& entry) {
    // A cancel that landed while the model worked is never overwritten.
    if (base::is_cancelled(cancel)) return;
    auto& status = entry.status;
    status.updated_at = base::now_local_timestamp();
    if (!*outcome) {
      status.status = "failed";
      status.error = std::string(base::prefix_chars(outcome->error(), kErrorChars));
    } else {
      status.status = "done";
      status.usage.tokens = (*outcome)->tokens;
      status.usage.cost_usd = 0.0;
      status.result = agent_org::SecondmateJobResult{
          .summary = std::string(base::prefix_chars((*outcome)->markdown, kSummaryChars)),
          .report_markdown = std::string(base::prefix_chars((*outcome)->markdown, kReportChars)),
          .warnings = {}};
    }
    status.progress = status.status;
  });
}

}  // namespace zelt::org_api
