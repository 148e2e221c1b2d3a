// The ends of the agent's two log files as the remote listener's log routes answer them: compact
// JSON {"lines":[...],"path":"..."}, the lines oldest first without their line ends. A count of 0
// reads one line and one of 2000 or more reads 2000. A missing or unreadable file gives no lines
// and still the path where the file is (or will be). Never writes; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::web_console {

std::string app_log_tail_json(std::uint64_t lines);
std::string chat_log_tail_json(std::uint64_t lines);

}  // namespace zelt::web_console
