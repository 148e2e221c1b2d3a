// "/pair": lists, approves, rejects and revokes the direct-message pairings of the remote chat
// bots, through the pairing store of SlashServices. Tokens name a pending user by its 1-based
// position in the pending list or by a user id ("telegram:" is added when an id has no channel
// prefix). Any thread the store allows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::slash {

// `text` trimmed and given the prefix "telegram:" when it has no channel prefix; empty stays
// empty.
std::string normalize_pairing_user(std::string_view text);

// The pending user at the 1-based position a decimal `token` (trimmed, an optional "+" first) names
// within `pending`, else the normalised id, else nothing (a blank token).
std::optional<std::string> resolve_pairing_target(std::string_view token, const std::vector<std::string>& pending);

// The chat text of the pending list: "暂无待批准会话。" when empty, else "待批准：", one
// "{n}. {id}" line per user counted from 1, and "批准：/pair 1  或 /pair all", joined by line feeds.
std::string pending_pairings_text(const std::vector<std::string>& pending);

std::string run_pair_command(const PairCommand& command, SlashServices& services = slash_services());

}  // namespace zelt::slash
