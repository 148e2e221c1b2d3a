// The one table of the slash commands every chat front end offers, and what is derived from it:
// the localised one-line description of a command, the "/help" text, the JSON list sent to web
// and remote clients, and the suggestion of the nearest command for a mistyped word. The grammar
// (slash_command.hpp) parses lines; the aliases here are published and used for suggestions only.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/language_tag.hpp"

namespace zelt::slash {

struct SlashCommandSpec {
  std::string_view id;       // the command word without the slash
  std::string_view usage;    // the usage line of the help
  std::string_view summary;  // the built-in description
  std::span<const std::string_view> aliases;
  std::optional<std::string_view> telegram;  // the bot menu's command name
  bool headless = false;
};

// The 37 rows, in the order of the help lines and of the JSON list.
std::span<const SlashCommandSpec> slash_command_catalogue();

// Where message texts come from: the text of an id in a locale (with the catalogues' fallback to
// en-US), or nothing. An empty source means the process's catalogues (i18n::translate).
using MessageSource = std::function<std::optional<std::string>(const i18n::LanguageTag&, std::string_view)>;

// The row's description in `locale`: the text of "common-core-slash-<id>", or the id itself when
// no catalogue has it.
std::string slash_command_description(const SlashCommandSpec& row, const i18n::LanguageTag& locale,
                                      const MessageSource& source = {});

// A chat platform's bot menu entry of the row: its menu command name and its description in
// `locale` cut to 256 characters (not bytes); none for a row offered in no bot menu.
struct BotCommandEntry {
  std::string name;
  std::string description;
  bool operator==(const BotCommandEntry&) const = default;
};
std::optional<BotCommandEntry> bot_command_entry(const SlashCommandSpec& row, const i18n::LanguageTag& locale,
                                                 const MessageSource& source = {});

// The help text "/help" and "/start" answer, in `locale`; lines joined by line feeds.
std::string slash_help_text(const i18n::LanguageTag& locale, const MessageSource& source = {});
std::string current_slash_help_text();
// The help text in the current locale, a blank line, then the terminal's own extra lines.
std::string terminal_slash_help_text();

// The compact JSON list {"commands":[...],"count":37} with keys sorted, non-ASCII unescaped, and
// each row's "summary" its description in the locale.
std::string slash_commands_json();
std::string slash_commands_json_for(const i18n::LanguageTag& locale, const MessageSource& source = {});

// The nearest known command of a mistyped command word.
struct SlashCorrection {
  std::string corrected_line;  // "/" + match, then " " + rest when there is one
  std::string typed;           // the word as typed, with its slash
  std::string suggested;       // the suggested command, with its slash
  bool operator==(const SlashCorrection&) const = default;
};

// The correction of `line` when its first word is a slash word one typing error from exactly one
// ASCII alias and that match is offered ("steer" and "search" always; "start", "help", "status",
// "agents", "topics", "continue", "plan" only without a rest). Nothing otherwise.
std::optional<SlashCorrection> suggest_slash_correction(std::string_view line);

}  // namespace zelt::slash
