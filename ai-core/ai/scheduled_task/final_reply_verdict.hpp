// Whether the final reply of an unattended run is its delivered result or a failure, and with
// which text: exempt no-send tasks deliver, a spent tool budget, a placeholder, a pause, a
// progress note or a failed delivery check fail with their reason. Pure but for the reading of a
// mail's body files; the session's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/scheduled_task/reply_text_checks.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::scheduled_task {

// A reply that says nothing: the session's placeholders, and the "N 项操作待确认" /
// "N action(s) pending confirmation" note of parked calls.
bool is_placeholder_task_reply(std::string_view text);

// `reply`, unless it is a placeholder: then the newest assistant text of the session that is
// not one (trimmed), else `reply`.
std::string final_reply_text(const session::Session& session, std::string_view reply);

// The tool-round notice "已达上限（n/m unit）" in `text`: n, m and the unit word (empty when
// none); none when there is no notice or its numbers do not read.
struct ToolBudgetNotice {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  std::string unit;
  bool operator==(const ToolBudgetNotice&) const = default;
};
std::optional<ToolBudgetNotice> tool_budget_notice(std::string_view text);

// The delivered text, or the failure text, of the run's final `reply`.
std::expected<std::string, std::string> judge_final_reply(const session::Session& session, std::string_view reply,
                                                          std::string_view prompt, ToolNames tools_used);

}  // namespace zelt::scheduled_task
