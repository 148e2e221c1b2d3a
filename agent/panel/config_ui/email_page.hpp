// The Email page: the agent's outgoing (SMTP) and incoming (IMAP) mail settings, each half drawn
// from the schema's group `email` with the other half's keys left out, the TLS mode of each
// connection, and the save, reload and test row. The test asks the agent to check the mail settings
// it holds, so edits are tested only after a save; its result line is the one the Models page's
// test writes too. GUI thread only; the agent calls block the frame.
#pragma once

#include <array>
#include <string_view>

namespace zelt::panel {

struct ConfigPageContext;

// The keys of the group `email` that belong to each half.
inline constexpr std::array<std::string_view, 5> kImapKeys = {"imap_host", "imap_port", "imap_user", "imap_pass",
                                                              "imap_verify_cert"};
inline constexpr std::array<std::string_view, 6> kSmtpKeys = {"smtp_from", "smtp_host", "smtp_port",
                                                              "smtp_user", "smtp_pass", "smtp_verify_cert"};

void draw_email_page(ConfigPageContext& context);

}  // namespace zelt::panel
