// The loaded message catalogues: one message bundle per locale of the locales folder, the locale
// list with names and completeness, and the text tables of the numbered catalogues. Lookups fall
// back from the asked locale to others of its language, then to en-US, then to the id itself.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "i18n/catalogue_table.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/locale_info.hpp"
#include "i18n/message_bundle.hpp"

namespace zelt::i18n {

class Catalogues {
 public:
  // Loads every locale of `folder` for the id tables `tables` (which must outlive the result).
  // Message files are the `*.ftl` files anywhere under a locale's subfolder, plus `<tag>.ftl`
  // directly in `folder`. Never fails: when there is no folder, when a subfolder is not named by a
  // language tag, or when a message file is malformed or repeats an id of its locale, the result
  // has no bundles and no locales, and load_error() tells why. A message file inside a locale's
  // subfolder that cannot be read is skipped.
  static Catalogues load(const std::optional<std::filesystem::path>& folder, const CatalogueTables& tables);

  bool has_bundles() const { return !bundles_.empty(); }
  const std::optional<Error>& load_error() const { return load_error_; }

  // The usable locales, sorted by native name (bytewise ascending).
  const std::vector<LocaleInfo>& locales() const { return locales_; }

  // The text of `id` (or `id.attr`) for `tag` without arguments: from the loaded locales that match
  // `tag` best first, then en-US. Nothing when no bundle has it or it needs arguments.
  std::optional<std::string> translate(const LanguageTag& tag, std::string_view id) const;

  // The text of `id` with `args`; when no locale formats it with them, the text without arguments
  // (or else the id itself) with the arguments substituted by substitute_args. Never fails.
  std::string translate_key_with_args(const LanguageTag& tag, std::string_view id,
                                      std::span<const MessageArg> args) const;

  // The text of `id` formatted with `args` from the locales that match `tag` best, then en-US;
  // nothing when no locale has the message or formats it with these arguments. For callers that
  // fall back to their own text when an id is missing.
  std::optional<std::string> format_message(const LanguageTag& tag, std::string_view id,
                                            std::span<const MessageArg> args) const {
    return lookup(tag, id, args);
  }

  // Text number `number` of catalogue `kind` for exactly `tag`, else for en-US, else the id itself;
  // resolved at load, so this neither formats nor allocates. The view lives as long as this object.
  // A number outside the catalogue gives an empty text.
  std::string_view text(CatalogueKind kind, const LanguageTag& tag, std::size_t number) const;

 private:
  Catalogues() = default;
  std::optional<std::string> lookup(const LanguageTag& tag, std::string_view id,
                                    std::span<const MessageArg> args) const;
  std::vector<const MessageBundle*> negotiate(const LanguageTag& tag) const;

  CatalogueTables tables_;
  std::optional<Error> load_error_;
  std::map<LanguageTag, MessageBundle> bundles_;
  std::vector<LocaleInfo> locales_;
  std::array<std::map<LanguageTag, std::vector<std::string>>, kCatalogueKinds> text_tables_;
};

// For each argument in the given order, replaces every "{ $name }" in `text` by its value, then
// every "{name}". Later arguments also see the values that earlier ones put in.
std::string substitute_args(std::string_view text, std::span<const MessageArg> args);

}  // namespace zelt::i18n
