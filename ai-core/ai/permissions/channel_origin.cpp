#include "ai/permissions/channel_origin.hpp"

#include <utility>

namespace zelt::permissions {

namespace {

// One origin per thread: a process-wide value would hand a turn the source of another chat whose
// message another thread is handling at the same moment.
thread_local std::optional<std::string> origin_text;
thread_local bool inbound_in_progress = false;

}  // namespace

std::optional<std::string> current_channel_origin() { return origin_text; }

std::optional<std::string> exchange_channel_origin(std::optional<std::string> origin) {
  std::swap(origin_text, origin);
  return origin;
}

bool inbound_message_in_progress() { return inbound_in_progress; }

TurnOriginGuard::TurnOriginGuard(std::string_view source)
    : previous_origin_(exchange_channel_origin(std::string(source))),
      previous_inbound_(std::exchange(inbound_in_progress, true)) {}

TurnOriginGuard::~TurnOriginGuard() {
  inbound_in_progress = previous_inbound_;
  (void)exchange_channel_origin(std::move(previous_origin_));
}

}  // namespace zelt::permissions
