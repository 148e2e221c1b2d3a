// The user's interface preferences in the data directory's `app.json`, shared by the agent and the
// desktop panel: the interface language, a free-form language tag, and the wish to start at
// login. Also the two JSON bodies of the web API's preferences endpoint, and the language choice
// of the administrative client commands' messages. Of two writers the last complete write wins;
// the file is replaced atomically, so a reader never meets half of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::core {

enum class Locale { ZhCn, EnUs };
constexpr auto record_words(record::of<Locale>) { return record::words<Locale>("Locale", "zh-cn", "en-us"); }

struct AppPreferences {
  Locale locale = Locale::EnUs;
  std::optional<std::string> locale_tag;  // never changed by these operations; kept as loaded
  bool auto_start = false;
  bool operator==(const AppPreferences&) const = default;
};
constexpr auto record_fields(record::of<AppPreferences>) {
  using R = AppPreferences;
  return record::describe<R>("AppPreferences", record::defaults, record::field("locale", &R::locale),
                             record::field("locale_tag", &R::locale_tag), record::field("auto_start", &R::auto_start));
}

// The preferences of `app.json`: an object by key (other members skipped) or an array by
// position, absent members taking their defaults. A missing, unreadable or invalid file (a
// `locale` other than the two words, `auto_start` null, a member twice, a fourth element, anything
// but white space after the value) gives the whole default record. Never fails; nothing is
// reported.
AppPreferences load_app_preferences();

// Writes `preferences` to `app.json` (data directory made first; its failure not looked at):
// indented by two blanks, keys in declaration order, `locale_tag` null when absent, no final line
// break; atomically through a temporary file. Gives the write error.
Result<void> save_app_preferences(const AppPreferences& preferences);

// The reply of a GET of the preferences: {"ok":true,"locale":…,"auto_start":…}, compact.
std::string preferences_json();

// The reply of a POST of the preferences with `body`: an unparseable body gives
// {"ok":false,"error":"JSON: …"}; a `locale` that is not one of the two words (a string, or an
// object of one such key with the value null) gives {"ok":false,"error":"invalid locale: …"} and
// saves nothing; a boolean `auto_start` is taken, any other value of it ignored; other keys are
// ignored. The record is then saved (a failure is not reported); a changed locale switches the
// AI configuration's `prompt_language` to zh or en through the configuration saver (outcome not
// reported). The reply is `preferences_json`, read again from the file.
std::string apply_preferences_json(std::string_view body);

// Stores `prompt_language` of the AI configuration, zh for Chinese and en for English, through the
// configuration saver under its lock, so a concurrent `config set` is not lost. The outcome is not
// reported.
void store_prompt_language(Locale locale);

// The text of the administrative client message `message_id`: under the interface locale zh-CN
// or en-US, in English when `english` is set and in Chinese otherwise; under any other interface
// locale in that locale, whatever the flag. Falls back to the id when no catalogue has it.
std::string cli_message_text(bool english, std::string_view message_id);

}  // namespace zelt::core
