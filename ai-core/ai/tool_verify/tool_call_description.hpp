// The description of a tool call in the session's language, from the message catalogue, for the
// progress and plan displays. Pure apart from reading the catalogue and the MCP classes; any
// thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "i18n/language_tag.hpp"
#include "i18n/message_bundle.hpp"

namespace zelt::verify {

// The session's message catalogue: its locale name ("zh-CN") and the formatting of a message id
// with named arguments, which answers nothing for an id the catalogue lacks.
struct MessageCatalogue {
  std::string locale;
  std::function<std::optional<std::string>(std::string_view id, std::span<const i18n::MessageArg> args)> format;
};

// The process-wide catalogues for `tag`.
MessageCatalogue process_message_catalogue(const i18n::LanguageTag& tag);

// The description of the call, or none when the catalogue lacks the id of the step that decides;
// callers then show their own label.
std::optional<std::string> describe_tool_call_action(const MessageCatalogue& catalogue, std::string_view name,
                                                     const nlohmann::json& arguments);

}  // namespace zelt::verify
