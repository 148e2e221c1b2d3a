// The line that follows a workflow's delegation batch in the workflow tool's result, before the id
// of the run the batch's nodes belong to; the tool batch's marker reader looks for it.
#pragma once

#include <string_view>

namespace zelt::tools {

inline constexpr std::string_view kWorkflowRunSeparator = "\n__WORKFLOW_RUN__\n";

}  // namespace zelt::tools
