// A process-wide slot holding one installed table of services: installed at start-up (or by a
// test), read by every call. Readers get a shared copy, so an install never pulls a table away
// from a call that is using it. Any thread.
#pragma once

#include <memory>
#include <mutex>

namespace zelt::tools::builtin {

template <class Services>
struct ServiceSlot {
  std::mutex mu;
  std::shared_ptr<const Services> services = std::make_shared<const Services>();  // guarded by mu

  void install(Services next) {
    auto held = std::make_shared<const Services>(std::move(next));
    std::lock_guard lock(mu);
    services = std::move(held);
  }
  std::shared_ptr<const Services> get() {
    std::lock_guard lock(mu);
    return services;
  }
};

}  // namespace zelt::tools::builtin
