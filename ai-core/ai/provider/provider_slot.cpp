#include "ai/provider/provider_slot.hpp"

#include "ai/provider/model_capabilities.hpp"

namespace zelt::provider {

governor::Parallelism provider_parallelism(const ApiProfile& profile, const ProviderSettings& settings) {
  return governor::effective_parallelism(
      is_local_endpoint(profile),
      {settings.provider_max_concurrent, settings.local_provider_max_concurrent,
       settings.scheduled_interactive_reserved_slots});
}

std::optional<governor::ProviderSlotGuard> acquire_provider_slot(const ApiProfile& profile,
                                                                 const ProviderSettings& settings) {
  if (!governor::in_background_task()) return std::nullopt;
  return governor::acquire_background_provider_slot(provider_parallelism(profile, settings));
}

}  // namespace zelt::provider
