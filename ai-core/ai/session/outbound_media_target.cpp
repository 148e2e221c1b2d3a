#include "ai/session/outbound_media_target.hpp"

#include <cstdint>

namespace zelt::session {
namespace {

struct MediaTargetSlot {
  std::string source;
  std::uint64_t generation = 0;
};

thread_local std::optional<MediaTargetSlot> t_media_target;

}  // namespace

void set_outbound_media_target(std::optional<std::string_view> source, const RemoteRuntime& runtime) {
  if (!source) {
    t_media_target.reset();
    return;
  }
  t_media_target = MediaTargetSlot{std::string(*source), runtime.generation};
}

void clear_outbound_media_target_if(std::string_view source, const RemoteRuntime& runtime) {
  if (t_media_target && t_media_target->source == source && t_media_target->generation == runtime.generation)
    t_media_target.reset();
}

std::optional<std::string> outbound_media_target_of(const RemoteRuntime& runtime) {
  if (!t_media_target || t_media_target->generation != runtime.generation) return std::nullopt;
  return t_media_target->source;
}

std::optional<std::string> current_outbound_media_target() {
  if (!t_media_target) return std::nullopt;
  const auto installed = remote_runtime_installed();
  if (!installed) return std::nullopt;
  return outbound_media_target_of(*installed);
}

}  // namespace zelt::session
