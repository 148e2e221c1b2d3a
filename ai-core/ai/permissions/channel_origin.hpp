// The remote channel a turn serves: one optional origin text per process, set by the remote
// runtime while it handles an inbound message and put back afterwards, read by the access request
// tool, the secret guard and the message pipeline. Two remote turns handled at once on different
// threads see whichever value was set last. Any thread.
#pragma once

#include <optional>
#include <string>

namespace zelt::permissions {

// A copy of the origin text, or nothing when none is set.
std::optional<std::string> current_channel_origin();

// Sets the origin (nothing clears it) and gives the value it replaces, which the writer puts back
// with a second call when its message is handled.
std::optional<std::string> exchange_channel_origin(std::optional<std::string> origin);

}  // namespace zelt::permissions
