// The process-wide localisation: the catalogues of the locales folder, loaded once on first use and
// kept for the life of the process, and the current locale (en-US until the panel changes it).
// Every function may be called from any thread; the first use from several threads loads once.
//
// Message ids are named by the constants of "i18n/message_ids.hpp" (msg::k...), numbered ids by
// its enumerations. Where the catalogues cannot be loaded (no locales folder, a subfolder that is
// not a language tag, a malformed message file), the program still runs: translate gives nothing,
// and the other lookups give the id itself.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language_tag.hpp"
#include "i18n/locale_info.hpp"
#include "i18n/message_bundle.hpp"
#include "i18n/message_ids.hpp"

namespace zelt::i18n {

// The locales folder of this process (see locales_dir.hpp for the order), or nothing.
std::optional<std::filesystem::path> locales_dir();

LanguageTag current_locale();
void set_current_locale(LanguageTag tag);
std::string current_locale_tag();

// The usable locales, sorted by native name.
std::vector<LocaleInfo> available_locales();

// The text of `id` (or `id.attr`) in `tag`, falling back to other regions of its language, then
// en-US. Nothing when no locale has it, or when it needs arguments; callers then show their own
// fallback text.
std::optional<std::string> translate(const LanguageTag& tag, std::string_view id);

// The text of `id` with `args`. Never fails: when no locale formats it, the arguments are put into
// its text without them, or into the id itself ("{ $name }" and "{name}" forms, in argument order).
std::string translate_key_with_args(const LanguageTag& tag, std::string_view id, std::span<const MessageArg> args);
inline std::string translate_key_with_args(const LanguageTag& tag, std::string_view id,
                                           std::initializer_list<MessageArg> args) {
  return translate_key_with_args(tag, id, std::span<const MessageArg>(args.begin(), args.size()));
}

// The text of `id` with `args` as the catalogues format it, or nothing when no locale has it (or
// formats it with these arguments); unlike translate_key_with_args, no fallback text.
std::optional<std::string> format_message(const LanguageTag& tag, std::string_view id,
                                          std::span<const MessageArg> args);

// translate_key_with_args for a numbered id of the common catalogue.
std::string translate_with_args(const LanguageTag& tag, CommonMessage id, std::span<const MessageArg> args);
inline std::string translate_with_args(const LanguageTag& tag, CommonMessage id, std::initializer_list<MessageArg> args) {
  return translate_with_args(tag, id, std::span<const MessageArg>(args.begin(), args.size()));
}

// The text of a numbered id for exactly `tag`, else en-US, else the id itself. The text lives as
// long as the process; the lookup neither formats nor allocates. Texts that need arguments are the id.
std::string_view common_text(const LanguageTag& tag, CommonMessage id);
std::string_view agent_text(const LanguageTag& tag, AgentMessage id);

// True when the tag's text form is exactly "zh-CN" or "en-US".
bool is_builtin_locale(const LanguageTag& tag);

// The message that names `status` in the language choice; "Partly translated" takes `percent`.
CommonMessage locale_status_message(LocaleStatus status);

}  // namespace zelt::i18n
