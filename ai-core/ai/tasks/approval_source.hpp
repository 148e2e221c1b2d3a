// The approval source of the calling thread: the chat channel that may approve the tool calls of
// the session this thread serves. The remote bot runtime records it for the length of a chat's
// turn, so that a task the model schedules from that chat asks the same chat for its approvals.
#pragma once

#include <optional>
#include <string>

namespace zelt::tasks {

// The source recorded for this thread, or none.
std::optional<std::string> current_approval_source();

// Records `source` for this thread (none clears it) until the returned value's end puts back what
// was recorded before.
class ApprovalSourceScope {
 public:
  explicit ApprovalSourceScope(std::optional<std::string> source);
  ~ApprovalSourceScope();
  ApprovalSourceScope(const ApprovalSourceScope&) = delete;
  ApprovalSourceScope& operator=(const ApprovalSourceScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace zelt::tasks
