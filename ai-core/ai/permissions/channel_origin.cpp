#include "ai/permissions/channel_origin.hpp"

#include <mutex>

namespace zelt::permissions {

namespace {

std::mutex origin_mutex;
std::optional<std::string> origin_text;  // guarded by origin_mutex

}  // namespace

std::optional<std::string> current_channel_origin() {
  std::lock_guard lock(origin_mutex);
  return origin_text;
}

std::optional<std::string> exchange_channel_origin(std::optional<std::string> origin) {
  std::lock_guard lock(origin_mutex);
  std::swap(origin_text, origin);
  return origin;
}

}  // namespace zelt::permissions
