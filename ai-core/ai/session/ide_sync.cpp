#include "ai/session/ide_sync.hpp"

#include <mutex>

namespace zelt::session {

namespace {

struct SyncPoint {
  std::mutex mu;
  IdeSyncSink sink;  // guarded by mu
};

SyncPoint& sync_point() {
  // Never destroyed: sessions may still publish while the process exits.
  static auto* point = new SyncPoint();
  return *point;
}

}  // namespace

void install_ide_sync_sink(IdeSyncSink sink) {
  auto& point = sync_point();
  std::lock_guard lock(point.mu);
  point.sink = std::move(sink);
}

void publish_ide_sync_state(std::string_view kind, const nlohmann::json& snapshot) {
  auto& point = sync_point();
  std::lock_guard lock(point.mu);
  if (point.sink) point.sink(kind, snapshot);
}

}  // namespace zelt::session
