// The count of the session's workflow nodes that may start now, for the delegation attempt's
// progress notice.
#pragma once

#include <cstddef>

namespace zelt::session {

struct Session;

// 0 without a workflow run; otherwise the ready nodes of its graph whose output gates exist,
// relative gates taken from the session's workspace root.
std::size_t count_ready_workflow_nodes(const Session& session);

}  // namespace zelt::session
