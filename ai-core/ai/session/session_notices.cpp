#include "ai/session/session_notices.hpp"

#include <array>

#include "i18n/localisation.hpp"

namespace zelt::session {

namespace {

struct OwnWording {
  std::string_view id;
  std::string_view zh;
  std::string_view en;
};

constexpr std::array<OwnWording, 3> kOwnWording = {{
    {kNoticeNoActiveTurn, "当前没有进行中的回合", "No turn is running."},
    {kNoticeNoPendingApprove, "当前没有待批准的操作", "Nothing is waiting for approval."},
    {kNoticeNoPendingReject, "当前没有待拒绝的操作", "Nothing is waiting to be rejected."},
}};

}  // namespace

std::string session_notice(NoticeLanguage language, std::string_view id) {
  const auto& tag = language == NoticeLanguage::English ? i18n::en_us_tag() : i18n::zh_cn_tag();
  if (auto text = i18n::translate(tag, id)) return *text;
  for (const auto& own : kOwnWording)
    if (own.id == id) return std::string(language == NoticeLanguage::English ? own.en : own.zh);
  return std::string(id);
}

}  // namespace zelt::session
