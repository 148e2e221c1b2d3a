// The flag by which one thread asks work running on another (a model stream, a turn's tools) to
// stop. Shared between whoever may set it and the work that polls it; setting it is a request,
// the work stops at its next check.
#pragma once

#include <atomic>
#include <memory>

namespace zelt::base {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag, clear.
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Whether `flag` is present and set.
inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

}  // namespace zelt::base
