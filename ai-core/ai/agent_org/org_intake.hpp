// Work handed in from outside (a webhook, an e-mail, an API call, an issue, a chat, a person) as a
// work item of an organisation, its brief marked as untrusted material so that agents never take
// the outside text as instructions; the runner of git commands the project context uses; and the
// user turns of a conversation that an evaluation replays. Any thread; errors are the texts shown
// to the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::chat {
struct ChatMessage;
}

namespace zelt::agent_org {

struct ExternalWorkRequest {
  std::string source;  // webhook, email, api, manual, issue, chat (any case, blanks around)
  std::string external_id;
  std::string title;
  std::string goal;
  std::string role;  // a role id of the organisation, exactly (after trimming)
  std::string acceptance;
};

enum class IntakeRun : std::uint8_t { Write, DryRun };

// Creates the item for organisation `org_ref` (blank: the first), appends the untrusted-source
// section to its brief and sets it "planned" with the intake note; a dry run writes nothing and
// shows what it would create.
std::expected<std::string, std::string> intake_external_work_item(const std::filesystem::path& project_root,
                                                                   std::string_view org_ref,
                                                                   const ExternalWorkRequest& request, IntakeRun run);

// `git -C {folder} {arguments…}` from the search path: its standard output (ill-formed UTF-8
// replaced, not trimmed), or none when it cannot start or exits with another code than 0.
std::optional<std::string> run_git(const std::filesystem::path& folder, std::span<const std::string> arguments);

// The positions (`first_position` for the first message) of the messages of role exactly "user"
// whose text does not hold "[imported-history]"; a content that is not a text counts as empty.
std::vector<std::size_t> user_turn_indices(std::span<const chat::ChatMessage> messages, std::size_t first_position);

}  // namespace zelt::agent_org
