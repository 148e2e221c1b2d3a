// The console's conversation side bar: the stored conversations of one agent, the messages of
// one conversation, a new conversation and the deletion of one. Each answers compact JSON text
// with its keys in ascending byte order; failures are inside the answer. Ids from clients reach
// the store's files only through its checked helpers. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::web_console {

// "Web", "Telegram", "企业微信", "个人微信", "HTTP", "远程" by the id's prefix ("web-", "tg-",
// "wechat-", "wx-", "http-", "remote-"); "本机" otherwise.
std::string_view conversation_channel_label(std::string_view conversation_id);

// {"conversations":[{"channel","current","id","project_root","title","turn_count","updated_at"}],
//  "active_conversation":{"agent_id","conversation_id"}|null}: the agent's conversations (exact
// id), most recently updated first, equal times in index order.
std::string list_conversations_json(std::string_view agent_id);

// {"messages":[]} without an id; {"messages":[],"error":"话题不存在"} for an id that is not a
// topic id or a conversation that does not load; else {"agent_id","messages","title"} with the
// user and assistant messages as {"content","reasoning","role":"user"|"ai"}.
std::string conversation_messages_json(std::optional<std::string_view> conversation_id);

// A new conversation of the agent (trimmed, "assistant" when empty) titled from `title`, made
// by a fresh session of the current configuration and remembered as the active pair:
// {"agent_id","id","title"}.
std::string new_conversation_json(std::string_view agent_id, std::optional<std::string_view> title);

// Deletes the conversation (id trimmed): {"ok":false,"error":"缺少 id"|"话题不存在"}, else
// {"ok":true,"id","next_conversation_id"}; when the remembered pair named it, the agent's newest
// remaining conversation becomes the active one and is reported.
std::string delete_conversation_json(std::string_view conversation_id);

}  // namespace zelt::web_console
