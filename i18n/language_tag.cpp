#include "i18n/language_tag.hpp"

#include <algorithm>
#include <cctype>

namespace zelt::i18n {
namespace {

bool all_of(std::string_view s, int (*pred)(int)) {
  return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

bool is_alpha(std::string_view s) { return all_of(s, std::isalpha); }
bool is_digit(std::string_view s) { return all_of(s, std::isdigit); }
bool is_alnum(std::string_view s) { return all_of(s, std::isalnum); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Subtag shapes of a language identifier: language 2-3 or 5-8 letters; script 4 letters; region 2
// letters or 3 digits; variant 5-8 letters/digits, or 4 beginning with a digit.
bool is_language(std::string_view s) {
  return is_alpha(s) && ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8));
}
bool is_script(std::string_view s) { return s.size() == 4 && is_alpha(s); }
bool is_region(std::string_view s) {
  return (s.size() == 2 && is_alpha(s)) || (s.size() == 3 && is_digit(s));
}
bool is_variant(std::string_view s) {
  if (!is_alnum(s)) return false;
  if (s.size() >= 5 && s.size() <= 8) return true;
  return s.size() == 4 && std::isdigit(static_cast<unsigned char>(s[0]));
}

std::vector<std::string_view> split_subtags(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-' || text[i] == '_') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

LanguageTag::LanguageTag() = default;

Result<LanguageTag> LanguageTag::parse(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return std::unexpected(Error::format("invalid language tag `{}`: {}", text, why));
  };
  if (text.empty()) return invalid("the tag is empty");
  const auto parts = split_subtags(text);
  std::size_t i = 0;
  if (!is_language(parts[i])) return invalid("it does not begin with a language subtag");

  LanguageTag tag;
  tag.language_ = lower(parts[i++]);
  tag.region_.clear();
  if (i < parts.size() && is_script(parts[i])) {
    tag.script_ = lower(parts[i++]);
    tag.script_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag.script_[0])));
  }
  if (i < parts.size() && is_region(parts[i])) tag.region_ = upper(parts[i++]);
  for (; i < parts.size(); ++i) {
    if (!is_variant(parts[i])) {
      if (parts[i].empty()) return invalid("it has an empty subtag");
      return invalid(fmt::format("`{}` is not a script, region or variant subtag", parts[i]));
    }
    std::string variant = lower(parts[i]);
    if (std::find(tag.variants_.begin(), tag.variants_.end(), variant) != tag.variants_.end())
      return invalid(fmt::format("the variant `{}` appears twice", parts[i]));
    tag.variants_.push_back(std::move(variant));
  }
  std::sort(tag.variants_.begin(), tag.variants_.end());
  return tag;
}

std::string LanguageTag::text() const {
  std::string out = language_;
  for (const std::string* part : {&script_, &region_}) {
    if (!part->empty()) out += '-' + *part;
  }
  for (const auto& v : variants_) out += '-' + v;
  return out;
}

const LanguageTag& en_us_tag() {
  static const auto* tag = new LanguageTag();  // never destroyed: read by threads still running at exit
  return *tag;
}

const LanguageTag& zh_cn_tag() {
  static const auto* tag = new LanguageTag(*LanguageTag::parse("zh-CN"));  // never destroyed, as above
  return *tag;
}

}  // namespace zelt::i18n
