#include "i18n/localisation.hpp"

#include <mutex>
#include <shared_mutex>

#include "i18n/catalogues.hpp"
#include "i18n/locales_dir.hpp"

namespace zelt::i18n {
namespace {

// Loaded once and never changed or dropped (not even at exit, where detached threads may still
// read them), so readers need no lock and the texts handed out by common_text / agent_text stay
// valid for the process.
const Catalogues& catalogues() {
  static const auto* loaded = new Catalogues(Catalogues::load(locales_dir(), kMessageCatalogues));
  return *loaded;
}

struct CurrentLocale {
  std::shared_mutex mu;
  LanguageTag tag;  // guarded by mu
};

CurrentLocale& current() {
  static auto* state = new CurrentLocale;  // never destroyed, like the catalogues
  return *state;
}

}  // namespace

std::optional<std::filesystem::path> locales_dir() { return find_locales_dir(current_locales_dir_sources()); }

LanguageTag current_locale() {
  auto& state = current();
  std::shared_lock lock(state.mu);
  return state.tag;
}

void set_current_locale(LanguageTag tag) {
  auto& state = current();
  std::unique_lock lock(state.mu);
  state.tag = std::move(tag);
}

std::string current_locale_tag() { return current_locale().text(); }

std::vector<LocaleInfo> available_locales() { return catalogues().locales(); }

std::optional<std::string> translate(const LanguageTag& tag, std::string_view id) {
  return catalogues().translate(tag, id);
}

std::string translate_key_with_args(const LanguageTag& tag, std::string_view id, std::span<const MessageArg> args) {
  return catalogues().translate_key_with_args(tag, id, args);
}

std::optional<std::string> format_message(const LanguageTag& tag, std::string_view id,
                                          std::span<const MessageArg> args) {
  return catalogues().format_message(tag, id, args);
}

std::string translate_with_args(const LanguageTag& tag, CommonMessage id, std::span<const MessageArg> args) {
  const auto number = static_cast<std::size_t>(id);
  const std::string_view key = number < kMessageCatalogues.common.size() ? kMessageCatalogues.common[number].id : "";
  return catalogues().translate_key_with_args(tag, key, args);
}

std::string_view common_text(const LanguageTag& tag, CommonMessage id) {
  return catalogues().text(CatalogueKind::Common, tag, static_cast<std::size_t>(id));
}

std::string_view agent_text(const LanguageTag& tag, AgentMessage id) {
  return catalogues().text(CatalogueKind::Agent, tag, static_cast<std::size_t>(id));
}

bool is_builtin_locale(const LanguageTag& tag) {
  const std::string text = tag.text();
  return text == "zh-CN" || text == "en-US";
}

CommonMessage locale_status_message(LocaleStatus status) {
  switch (status) {
    case LocaleStatus::Complete: return CommonMessage::CommonLocaleStatusComplete;
    case LocaleStatus::Partial: return CommonMessage::CommonLocaleStatusPartial;
    case LocaleStatus::Missing: return CommonMessage::CommonLocaleStatusMissing;
  }
  return CommonMessage::CommonLocaleStatusMissing;
}

}  // namespace zelt::i18n
