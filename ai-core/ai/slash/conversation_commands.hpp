// The slash commands that act on the session's conversation and its agent: switching agents,
// clearing, opening, deleting, branching and resuming topics, stopping a pending tool batch,
// forced compaction, steering the running turn, the journal clean-up, the context views, the
// return to the main line of work and the topic list. Each takes the session (borrowed for the
// call, on the thread that owns it) and the command's payload and answers the reply text; a
// failure is a reply too. The remote refusals are the executor's and come before these.
#pragma once

#include <cstdint>
#include <string>

#include "ai/session/message_text.hpp"
#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The history's size in characters, as the session measures it.
using session::messages_char_count;

// An unknown agent switches the session to "assistant" and answers with the agent list.
std::string conversation_command(session::Session& session, const cmd::SwitchAgent& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Clear& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::NewTopic& command,
                                 SlashServices& services = slash_services());
// Without an id the current topic; after deleting it the session moves to the agent's most recent
// remaining topic, else to a new one.
std::string conversation_command(session::Session& session, const cmd::DeleteTopic& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Abort& command,
                                 SlashServices& services = slash_services());
// "/compress" and "/compact": the context compacted whatever its fill level, with the character
// counts before and after; nothing changes while memory is off.
std::string conversation_command(session::Session& session, const cmd::Compress& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Compact& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Steer& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Resume& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Fork& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::JournalCleanup& command,
                                 SlashServices& services = slash_services());
// The overview, the decision log, the summary chunks, or one chunk's archived text.
std::string conversation_command(session::Session& session, const cmd::Context& command,
                                 SlashServices& services = slash_services());
std::string conversation_command(session::Session& session, const cmd::Continue& command,
                                 SlashServices& services = slash_services());
// The first 8 topics of the session's agent in the session's list order, the current one marked.
std::string conversation_command(session::Session& session, const cmd::Topics& command,
                                 SlashServices& services = slash_services());

}  // namespace zelt::slash
