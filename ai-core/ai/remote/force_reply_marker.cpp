#include "ai/remote/force_reply_marker.hpp"

namespace zelt::remote {

ForceReplyText strip_force_reply_marker(std::string_view text) {
  if (!text.starts_with(kForceReplyMarker)) return {std::string(text), false};
  return {std::string(text.substr(kForceReplyMarker.size())), true};
}

}  // namespace zelt::remote
