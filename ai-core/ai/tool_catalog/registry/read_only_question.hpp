// Whether a user's message asks about a project without asking to change anything: such a turn
// may be shown the cached repository map before the model reads files. A word test, no model.
#pragma once

#include <string_view>

namespace zelt::tools {

// Trims and lower-cases `message`; true when it holds a read-only phrase ("只看", "不要修改",
// "read-only", …); otherwise false when it holds a change word ("修", "改", "fix", "setup", …) or
// a word of another topic ("打开", "截图", "browser", "ui ", …); otherwise true. Pure.
bool is_read_only_question(std::string_view message);

}  // namespace zelt::tools
