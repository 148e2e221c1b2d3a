#include "agent/panel/pages/language_menu.hpp"

#include <imgui.h>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "i18n/localisation.hpp"

namespace zelt::panel {

void draw_language_menu(PanelApp& app, bool english) {
  const std::string current = i18n::current_locale_tag();
  const std::vector<i18n::LocaleInfo> locales = i18n::available_locales();
  if (!locales.empty()) {
    for (const i18n::LocaleInfo& locale : locales) {
      const std::string tag = locale.tag.text();
      if (ui::selectable(locale.native_name, tag == current, "locale_" + tag)) {
        set_ui_locale(app, tag);
        ImGui::CloseCurrentPopup();
      }
    }
    return;
  }
  if (ui::selectable(localized_text(english, "common-locale-zh-cn"), !english, "locale_zh_cn")) {
    set_ui_english(app, false);
    ImGui::CloseCurrentPopup();
  }
  if (ui::selectable(localized_text(english, "common-locale-en-us"), english, "locale_en_us")) {
    set_ui_english(app, true);
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace zelt::panel
