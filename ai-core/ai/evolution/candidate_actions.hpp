// The console's actions on a stored self-evolution candidate by id: reject, promote, roll back.
// Each passes the id on as it came (no trimming, no check of its own: the operation behind refuses
// an id it cannot use) and returns that operation's answer unchanged, a success text or an error
// text for the user. Each takes the self-evolution lock through its operation. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::evolution {

Result<std::string> reject_candidate_action(std::string_view id);
Result<std::string> promote_candidate_action(std::string_view id);
Result<std::string> rollback_candidate_action(std::string_view id);

}  // namespace zelt::evolution
