#include "ai/inbox/inbox_settings.hpp"

#include <mutex>

namespace zelt::inbox {

namespace {

std::mutex settings_mu;
InboxSettings settings;  // guarded by settings_mu

}  // namespace

void set_inbox_limits(const InboxLimits& limits, std::uint64_t retention_days) {
  std::lock_guard lock(settings_mu);
  settings.limits = limits;
  settings.retention_days = retention_days;
}

void set_correction_merge_settings(bool enabled, std::uint64_t merge_gap_ms) {
  std::lock_guard lock(settings_mu);
  settings.correction_enabled = enabled;
  settings.merge_gap_ms = merge_gap_ms;
}

InboxSettings inbox_settings_snapshot() {
  std::lock_guard lock(settings_mu);
  return settings;
}

void apply_inbox_settings(InboxStore& store, const InboxSettings& snapshot) {
  store.limits = snapshot.limits;
  store.retention_days = snapshot.retention_days;
  store.flush_to_disk = false;
}

}  // namespace zelt::inbox
