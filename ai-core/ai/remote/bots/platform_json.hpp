// Reading the members the chat bots need from a platform's JSON replies, which may have any
// shape: a missing member, a member of another type and a reply that is no object all read as
// absent. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::remote {

// The member `key` of `object`, or nullptr when `object` is no object or has no such member.
const nlohmann::json* platform_member(const nlohmann::json& object, std::string_view key);

// The text of the member `key`; empty when it is absent or not a text.
std::string platform_text(const nlohmann::json& object, std::string_view key);

}  // namespace zelt::remote
