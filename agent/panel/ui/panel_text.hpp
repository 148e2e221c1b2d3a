// The panel's texts: a message key looked up in the Chinese or the English catalogue as the
// language flag chooses (under any other current locale, in that locale), falling back to the key
// itself; and the same in the process's current locale for the agent client's messages.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "i18n/message_bundle.hpp"

namespace zelt::panel {

std::string localized_text(bool english, std::string_view key);
std::string localized_text_args(bool english, std::string_view key, std::initializer_list<i18n::MessageArg> args);

// The key's text in the current locale (the client's messages follow the active locale).
std::string active_text(std::string_view key, std::initializer_list<i18n::MessageArg> args = {});

// True unless the current locale's tag begins with "zh".
bool current_locale_is_english();

}  // namespace zelt::panel
