// The console's changes to skills, all through one operation that the request body steers:
// install from a source after the security review (answering the review first when its risk asks
// for the user's acknowledgement), uninstall, switch on and off, edit and delete custom skills,
// replace the custom list, and rescan the skill folders. The registry is loaded and, where the
// action changes it, saved whole without a lock of its own: of two overlapping changes the later
// save wins (the save itself is atomic). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::web_console {

// Runs the action of `body` (JSON text; text that does not parse counts as null) and answers
// compact JSON text: `ok` and, by action, `error`, `id`, `message`, `audit`, `catalog`,
// `needs_acknowledgment`, `filesystem`. `action` selects "install", "uninstall", "toggle",
// "delete", "upsert" or "reload" (exact words; any other text changes nothing and saves the
// registry unchanged); without a text `action`, a `customs` array replaces the custom skills by
// its elements that read as skills.
std::string skills_action(std::string_view body);

}  // namespace zelt::web_console
