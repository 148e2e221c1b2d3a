#include "ai/session/session_notices.hpp"

#include "i18n/localisation.hpp"

namespace zelt::session {

std::string session_notice(NoticeLanguage language, std::string_view id) {
  const auto& tag = language == NoticeLanguage::English ? i18n::en_us_tag() : i18n::zh_cn_tag();
  if (auto text = i18n::translate(tag, id)) return *text;
  return std::string(id);
}

}  // namespace zelt::session
