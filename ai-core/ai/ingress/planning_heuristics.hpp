// Word-based judgements on a user's request, made before the model sees it: whether the user
// wants no planning, whether the request looks like a project that deserves a plan first, whether
// it has several steps that belong on the task board, and a rough tool-call estimate of a task
// text that delegation compares with its budget. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt::ingress {

// The rough size of a task in tool calls.
struct ToolCallEstimate {
  std::uint64_t est_calls = 0;  // the point estimate, 2 to 26
  std::uint64_t interval_low = 0;
  std::uint64_t interval_high = 0;
  std::string confidence;  // "low", "medium" or "high"
  std::string context;     // the context the task will need: "small", "medium" or "large"
  bool operator==(const ToolCallEstimate&) const = default;
};

// The message asks to skip the plan ("直接做", "just do it", …).
bool asks_to_skip_planning(std::string_view text);

// A request of 8 characters or more with a build verb and a scope, area or sequence word (by the
// rules in the .cpp) that is not a knowledge question.
bool looks_like_project_task(std::string_view text);

// A request of several steps for an empty task board (`board_has_tasks` false): three clauses, a
// sequence word with a step verb, or two clauses with a step verb in a long message; never a short
// mail request or a knowledge question.
bool looks_like_multi_step_request(std::string_view text, bool board_has_tasks);

// The estimate from the length of the text, its clauses, the file paths it names and the build or
// test commands it mentions.
ToolCallEstimate estimate_tool_calls(std::string_view text);

}  // namespace zelt::ingress
