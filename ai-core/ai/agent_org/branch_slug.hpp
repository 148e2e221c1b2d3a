// The branch-safe form of a name: what an organisation, team, agent or work-item name becomes
// when it names a git branch or a worktree folder.
#pragma once

#include <string>
#include <string_view>

namespace zelt::agent_org {

// `text` with every character that is neither a Unicode letter or digit nor '-' replaced by '_';
// no case change, no shortening. Ill-formed UTF-8 counts one '_' per bad sequence. Cannot fail.
std::string slugify_for_branch(std::string_view text);

}  // namespace zelt::agent_org
