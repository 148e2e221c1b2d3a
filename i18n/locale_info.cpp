#include "i18n/locale_info.hpp"

namespace zelt::i18n {

LocaleStatus status_for_completeness(float completeness) {
  if (completeness >= 0.999F) return LocaleStatus::Complete;
  if (completeness > 0.0F) return LocaleStatus::Partial;
  return LocaleStatus::Missing;
}

}  // namespace zelt::i18n
