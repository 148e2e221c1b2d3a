#include "ai/session/status_text.hpp"

#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"

namespace zelt::session {

std::string render_status_text(bool english, std::string_view key, std::span<const i18n::MessageArg> args) {
  // Both tags are made once and live for the process.
  const auto& tag = english ? i18n::en_us_tag() : i18n::zh_cn_tag();
  return i18n::translate_key_with_args(tag, key, args);
}

}  // namespace zelt::session
