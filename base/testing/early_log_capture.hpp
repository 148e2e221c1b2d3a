// Test helper: installs (once per test binary) a process-wide early-log sink that records every
// entry, so tests can check what the base library logged. Header-only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/early_log.hpp"

namespace zelt::testing {

class EarlyLogCapture {
 public:
  // The capture of this process, installed as the early log's sink on first use.
  static EarlyLogCapture& instance() {
    static EarlyLogCapture* capture = [] {
      auto* c = new EarlyLogCapture();
      base::install_log_sink([c](std::string_view level, std::string_view target,
                                 std::string_view message) {
        std::lock_guard lock(c->mu_);
        c->entries_.push_back({std::string(level), std::string(target), std::string(message)});
      });
      return c;
    }();
    return *capture;
  }

  void clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
  }

  std::vector<base::EarlyLogEntry> entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<base::EarlyLogEntry> entries_;  // guarded by mu_
};

}  // namespace zelt::testing
