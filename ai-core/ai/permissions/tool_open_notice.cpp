#include "ai/permissions/tool_open_notice.hpp"

#include "i18n/localisation.hpp"

namespace zelt::permissions {

std::string tool_open_notice(config::PromptLanguage language, std::string_view tool, GrantScope scope) {
  const auto& tag = language == config::PromptLanguage::En ? i18n::en_us_tag() : i18n::zh_cn_tag();
  std::string_view id;
  switch (scope) {
    case GrantScope::Turn: id = "common-tool-open-notice-turn"; break;
    case GrantScope::Session: id = "common-tool-open-notice-session"; break;
    case GrantScope::Always: id = "common-tool-open-notice-always"; break;
  }
  return i18n::translate_key_with_args(tag, id, {{"tool", tool}});
}

}  // namespace zelt::permissions
