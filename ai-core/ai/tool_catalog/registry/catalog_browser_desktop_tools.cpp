// The browser, screen capture and desktop control tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kBrowserDesktopToolsTexts[] = {
    // browser
    {"browser",
     "浏览器自动化与自然人浏览（合并工具，需 browser.enabled；宿主 Playwright 进程，可外带副作用）：navigate=导航（url）；snapshot=可交互元素快照；screenshot=视口截图（注入视觉，可接 click_xy）；act=页面操作（sub_action: click/type/press/scroll/click_xy + selector/ref/text/key/delta_y/x/y）；status=状态；session=自然人浏览会话（sub_action: open/search/read/click/click_xy/screenshot/type/scroll/back/human_help；click 可用 ref/selector 或视口 x/y；text 支持 {{secret:<id>}}；短信/邮件验证码直接问用户）。远程渠道不可「信任」免确认。",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"navigate", "snapshot", "screenshot", "act", "status", "session"})},
               {"url", prop("string")},
               {"query", prop("string")},
               {"sub_action",
                enum_prop(
                    {"click", "click_xy", "type", "press", "scroll", "open", "search", "read", "back", "human_help",
                     "screenshot"},
                    "act/session：click/click_xy/type/press/scroll 或 open/search/read/back/human_help/screenshot")},
               {"selector", prop("string")},
               {"ref", prop("string")},
               {"text", prop("string")},
               {"key", prop("string")},
               {"delta_y", prop("integer")},
               {"x", prop("number", "click_xy：视口 X（左上角原点，与 screenshot 一致）")},
               {"y", prop("number", "click_xy：视口 Y")},
               {"full_page", prop("boolean", "screenshot：是否整页截图（默认 false=视口）")},
               {"clear", prop("boolean")},
               {"allow_insecure", prop("boolean", "navigate：允许不安全 HTTPS（证书过期/自签名），默认 false")},
           },
           required({"action"}));
     }},
    // capture_screen
    {"capture_screen",
     "桌面截屏（屏幕截图 阶段 2，需用户确认）：mode=full 全屏 / monitor 指定显示器 / window 按标题片段截窗口。成功返回 __ATTACH_IMAGE__ 注入视觉。下一步可用 browser 的 click_xy/type，或 computer(target=host) 做宿主桌面键鼠（需 ZELT_HOST_DESKTOP=1）。Linux 窗口/显示器枚举可能不可用。",
     [] {
       return object_schema(
           {
               {"mode", enum_prop({"full", "monitor", "window"}, "截取范围（默认 full）")},
               {"monitor_index", prop("integer", "mode=monitor：显示器索引（从 0 起）")},
               {"title_fragment", prop("string", "mode=window：窗口标题片段（大小写不敏感）")},
           },
           required({}));
     }},
    // computer
    {"computer",
     "OSWorld 桌面控制（Extended，需确认）：screenshot/status 或 computer_13 动作。target=vm（默认有 ZELT_OSWORLD_ENDPOINT 时）走 desktop_env；target=host 走宿主 键鼠输入 键鼠（必须 ZELT_HOST_DESKTOP=1，高风险）。坐标按 1920x1080 画布，执行前映射到实际屏幕。",
     [] {
       return object_schema(
           {
               {"action",
                enum_prop({"screenshot", "status", "wait", "move_to", "click", "mouse_down", "mouse_up", "right_click",
                           "double_click", "drag_to", "scroll", "typing", "press", "key_down", "key_up", "hotkey"},
                          "screenshot/status, or an OSWorld computer_13 action")},
               {"target",
                enum_prop(
                    {"vm", "host"},
                    "vm=OSWorld desktop_env（ZELT_OSWORLD_ENDPOINT）；host=宿主键鼠（ZELT_HOST_DESKTOP=1）。省略时：有 endpoint 用 vm，否则若已开启宿主则用 host")},
               {"x",
                prop("number", "OSWorld desktop X in the canonical 1920x1080 canvas; scaled to VM or host screen")},
               {"y",
                prop("number", "OSWorld desktop Y in the canonical 1920x1080 canvas; scaled to VM or host screen")},
               {"button", enum_prop({"left", "right", "middle"}, "Mouse button; default left")},
               {"num_clicks", bounded(prop("integer", "CLICK click count (1-3); default 1"), 1, 3)},
               {"dx", prop("integer", "SCROLL horizontal delta")},
               {"dy", prop("integer", "SCROLL vertical delta")},
               {"text", prop("string", "TYPING text")},
               {"key", prop("string", "PRESS/KEY_DOWN/KEY_UP key name from the official KEYBOARD_KEYS list")},
               {"keys", array_of(prop("string"), "HOTKEY key names from the official KEYBOARD_KEYS list")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> browser_desktop_tool_texts() { return kBrowserDesktopToolsTexts; }

}  // namespace zelt::tools::catalog
