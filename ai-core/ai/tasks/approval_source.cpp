#include "ai/tasks/approval_source.hpp"

#include <utility>

namespace zelt::tasks {
namespace {

thread_local std::optional<std::string> recorded_approval_source;

}  // namespace

std::optional<std::string> current_approval_source() { return recorded_approval_source; }

ApprovalSourceScope::ApprovalSourceScope(std::optional<std::string> source)
    : previous_(std::exchange(recorded_approval_source, std::move(source))) {}

ApprovalSourceScope::~ApprovalSourceScope() { recorded_approval_source = std::move(previous_); }

}  // namespace zelt::tasks
