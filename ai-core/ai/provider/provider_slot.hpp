// The task governor's provider slot around one model call: background work waits for one of
// the slots the task settings allow (fewer while a person chats anywhere on the data directory),
// interactive work passes at once. Blocking calls take it on the caller's thread, streamed calls
// on their worker thread.
#pragma once

#include <optional>

#include "ai/provider/provider_settings.hpp"
#include "task-governor/governor.hpp"

namespace zelt::provider {

// The parallelism of calls to `profile`: the settings' limits, capped for an endpoint on the local
// machine or a private network (is_local_endpoint).
governor::Parallelism provider_parallelism(const ApiProfile& profile, const ProviderSettings& settings);

// The calling thread's slot for one call to `profile`; none at once for a thread without a
// background mark. May wait: never on a network thread.
std::optional<governor::ProviderSlotGuard> acquire_provider_slot(const ApiProfile& profile,
                                                                 const ProviderSettings& settings);

}  // namespace zelt::provider
