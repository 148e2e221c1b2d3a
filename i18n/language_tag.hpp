// A parsed language identifier (language, optional script, optional region, optional variants),
// the key by which locales, message bundles and text tables are found.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::i18n {

class LanguageTag {
 public:
  // en-US, the default locale.
  LanguageTag();

  // Parses a language identifier such as "en-US", "zh_Hans_CN" or "de-CH-1996". Subtags may be
  // joined by '-' or '_' and are matched without regard to case; extensions and private-use parts
  // are not part of a language identifier and are rejected. Fails with a text naming the tag.
  static Result<LanguageTag> parse(std::string_view text);

  // The canonical text form: language lower case, script title case, region upper case, variants
  // lower case in alphabetical order, joined by '-' ("en-US", "zh-Hans-CN").
  std::string text() const;

  const std::string& language() const { return language_; }
  const std::string& script() const { return script_; }  // empty when absent
  const std::string& region() const { return region_; }  // empty when absent
  const std::vector<std::string>& variants() const { return variants_; }

  // Equal when every part is equal; the order is only for keyed containers.
  auto operator<=>(const LanguageTag&) const = default;

 private:
  std::string language_ = "en";
  std::string script_;
  std::string region_ = "US";
  std::vector<std::string> variants_;
};

// The two locales the system ships texts for; each is made once and lives for the process.
const LanguageTag& en_us_tag();
const LanguageTag& zh_cn_tag();

}  // namespace zelt::i18n
