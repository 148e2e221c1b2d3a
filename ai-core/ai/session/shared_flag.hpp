// A flag that several threads share with a session: its driver, its handle and the remote
// session pool set and read it (cancel, shutdown, busy).
#pragma once

#include <atomic>
#include <memory>

namespace zelt::session {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace zelt::session
