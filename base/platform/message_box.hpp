// A modal notice to the person at the desktop: a caption, a text, an icon and an OK button. On
// Linux there is no desktop service to rely on (the process may be headless), so the notice is
// written to standard error and the call returns at once, never waiting for anyone.
#pragma once

#include <string>
#include <string_view>

namespace zelt::platform {

enum class MessageBoxKind { Info, Warning, Error };

// Shows the notice and returns once it has been dismissed (on Linux: once it has been written).
// Any thread; safe to call while the process is failing (no allocation-heavy work, no locks of
// ours). Never fails: when standard error is closed the notice is lost.
void show_message_box(std::string_view caption, std::string_view text, MessageBoxKind kind);

// The one line (or lines, when `text` holds line breaks) that `show_message_box` writes:
// "<caption> [<kind word>]: <text>" followed by a line feed, the kind word being "info",
// "warning" or "error".
std::string message_box_line(std::string_view caption, std::string_view text,
                             MessageBoxKind kind);

}  // namespace zelt::platform
