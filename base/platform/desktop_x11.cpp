// The X11 forms of the desktop input and screen capture services.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/platform/desktop_input.hpp"
#include "base/platform/screen_capture.hpp"
#include "base/platform/shared_library.hpp"

namespace zelt::platform {
namespace {

// The X libraries are opened when a desktop service is first used, not linked: most runs of the
// program never touch the desktop, and start-up then loads no X library.
struct X11Calls {
  decltype(&::XChangeKeyboardMapping) XChangeKeyboardMapping = nullptr;
  decltype(&::XCloseDisplay) XCloseDisplay = nullptr;
  decltype(&::XDisplayKeycodes) XDisplayKeycodes = nullptr;
  decltype(&::XDisplayName) XDisplayName = nullptr;
  decltype(&::XFetchName) XFetchName = nullptr;
  decltype(&::XFree) XFree = nullptr;
  decltype(&::XGetAtomName) XGetAtomName = nullptr;
  decltype(&::XGetClassHint) XGetClassHint = nullptr;
  decltype(&::XGetErrorText) XGetErrorText = nullptr;
  decltype(&::XGetImage) XGetImage = nullptr;
  decltype(&::XGetKeyboardMapping) XGetKeyboardMapping = nullptr;
  decltype(&::XGetWindowAttributes) XGetWindowAttributes = nullptr;
  decltype(&::XGetWindowProperty) XGetWindowProperty = nullptr;
  decltype(&::XInternAtom) XInternAtom = nullptr;
  decltype(&::XKeysymToKeycode) XKeysymToKeycode = nullptr;
  decltype(&::XOpenDisplay) XOpenDisplay = nullptr;
  decltype(&::XQueryTree) XQueryTree = nullptr;
  decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;
  decltype(&::XSync) XSync = nullptr;
  decltype(&::XTranslateCoordinates) XTranslateCoordinates = nullptr;
  decltype(&::XkbKeycodeToKeysym) XkbKeycodeToKeysym = nullptr;
};
struct XTestCalls {
  decltype(&::XTestFakeButtonEvent) XTestFakeButtonEvent = nullptr;
  decltype(&::XTestFakeKeyEvent) XTestFakeKeyEvent = nullptr;
  decltype(&::XTestFakeMotionEvent) XTestFakeMotionEvent = nullptr;
  decltype(&::XTestQueryExtension) XTestQueryExtension = nullptr;
};
struct XRandrCalls {
  decltype(&::XRRFreeMonitors) XRRFreeMonitors = nullptr;
  decltype(&::XRRGetMonitors) XRRGetMonitors = nullptr;
  decltype(&::XRRQueryExtension) XRRQueryExtension = nullptr;
};

struct XLibraries {
  const X11Calls* x11 = nullptr;
  const XTestCalls* xtest = nullptr;
  const XRandrCalls* xrandr = nullptr;
};

// The three tables, opened once; the loader's text when one of the libraries is missing.
const Result<XLibraries>& x_libraries() {
  static const Result<XLibraries> opened = []() -> Result<XLibraries> {
    auto x11 = open_function_table<X11Calls>({"libX11.so.6", "the desktop services", "libx11-6"}, [](X11Calls& t) {
      return std::vector<SymbolSlot>{
            {t.XChangeKeyboardMapping, "XChangeKeyboardMapping"},
            {t.XCloseDisplay, "XCloseDisplay"},
            {t.XDisplayKeycodes, "XDisplayKeycodes"},
            {t.XDisplayName, "XDisplayName"},
            {t.XFetchName, "XFetchName"},
            {t.XFree, "XFree"},
            {t.XGetAtomName, "XGetAtomName"},
            {t.XGetClassHint, "XGetClassHint"},
            {t.XGetErrorText, "XGetErrorText"},
            {t.XGetImage, "XGetImage"},
            {t.XGetKeyboardMapping, "XGetKeyboardMapping"},
            {t.XGetWindowAttributes, "XGetWindowAttributes"},
            {t.XGetWindowProperty, "XGetWindowProperty"},
            {t.XInternAtom, "XInternAtom"},
            {t.XKeysymToKeycode, "XKeysymToKeycode"},
            {t.XOpenDisplay, "XOpenDisplay"},
            {t.XQueryTree, "XQueryTree"},
            {t.XSetErrorHandler, "XSetErrorHandler"},
            {t.XSync, "XSync"},
            {t.XTranslateCoordinates, "XTranslateCoordinates"},
            {t.XkbKeycodeToKeysym, "XkbKeycodeToKeysym"}};
    });
    if (!x11) return std::unexpected(x11.error());
    auto xtest = open_function_table<XTestCalls>({"libXtst.so.6", "the desktop input", "libxtst6"}, [](XTestCalls& t) {
      return std::vector<SymbolSlot>{
            {t.XTestFakeButtonEvent, "XTestFakeButtonEvent"},
            {t.XTestFakeKeyEvent, "XTestFakeKeyEvent"},
            {t.XTestFakeMotionEvent, "XTestFakeMotionEvent"},
            {t.XTestQueryExtension, "XTestQueryExtension"}};
    });
    if (!xtest) return std::unexpected(xtest.error());
    auto xrandr =
        open_function_table<XRandrCalls>({"libXrandr.so.2", "the monitor listing", "libxrandr2"}, [](XRandrCalls& t) {
          return std::vector<SymbolSlot>{
            {t.XRRFreeMonitors, "XRRFreeMonitors"},
            {t.XRRGetMonitors, "XRRGetMonitors"},
            {t.XRRQueryExtension, "XRRQueryExtension"}};
        });
    if (!xrandr) return std::unexpected(xrandr.error());
    return XLibraries{*x11, *xtest, *xrandr};
  }();
  return opened;
}

// The tables of an opened connection: open_display opened them before any display exists.
const X11Calls& xlib() { return *x_libraries()->x11; }
const XTestCalls& xtest() { return *x_libraries()->xtest; }
const XRandrCalls& xrandr() { return *x_libraries()->xrandr; }


// The last X protocol error, recorded instead of ending the process (Xlib's default handler
// exits, and a window may vanish between listing and reading it).
std::atomic<int> g_last_error{0};
int record_error(Display* display, XErrorEvent* event) {
  (void)display;
  g_last_error.store(event->error_code);
  return 0;
}

struct Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display != nullptr) xlib().XCloseDisplay(display);
  }
};

Result<Display*> open_display() {
  if (!x_libraries()) return std::unexpected(x_libraries().error());
  static const bool installed = [] {
    xlib().XSetErrorHandler(record_error);
    return true;
  }();
  (void)installed;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::unexpected(Error("cannot open X display: $DISPLAY is not set"));
  Display* display = xlib().XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected(Error(fmt::format("cannot open X display \"{}\"", xlib().XDisplayName(nullptr))));
  return display;
}

std::string error_text(Display* display, int code) {
  char text[256] = {};
  xlib().XGetErrorText(display, code, text, sizeof text);
  return text;
}

// Runs `request` and waits for the server; an X error it caused becomes the error.
template <class F>
Result<void> checked(Display* display, F&& request, std::string_view what) {
  xlib().XSync(display, False);
  g_last_error.store(0);
  const bool ok = request();
  xlib().XSync(display, False);
  const int code = g_last_error.exchange(0);
  if (code != 0) return std::unexpected(Error(fmt::format("{}: {}", what, error_text(display, code))));
  if (!ok) return std::unexpected(Error(fmt::format("{}: the X server refused the request", what)));
  return {};
}

Result<std::vector<MonitorInfo>> list_monitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  int event_base = 0;
  int error_base = 0;
  std::vector<MonitorInfo> out;
  if (xrandr().XRRQueryExtension(display, &event_base, &error_base)) {
    int count = 0;
    XRRMonitorInfo* monitors = xrandr().XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      MonitorInfo m;
      if (char* name = xlib().XGetAtomName(display, monitors[i].name)) {
        m.name = name;
        xlib().XFree(name);
      }
      m.x = monitors[i].x;
      m.y = monitors[i].y;
      m.width = static_cast<std::uint32_t>(std::max(0, monitors[i].width));
      m.height = static_cast<std::uint32_t>(std::max(0, monitors[i].height));
      m.primary = monitors[i].primary != 0;
      out.push_back(std::move(m));
    }
    if (monitors != nullptr) xrandr().XRRFreeMonitors(monitors);
  }
  if (out.empty()) {
    const int screen = DefaultScreen(display);
    out.push_back(MonitorInfo{"screen", 0, 0, static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                              static_cast<std::uint32_t>(DisplayHeight(display, screen)), true});
  }
  return out;
}

unsigned int button_number(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return 1;
    case MouseButton::Middle: return 2;
    case MouseButton::Right: return 3;
  }
  return 1;
}

KeySym named_keysym(NamedKey key) {
  const auto n = static_cast<int>(key);
  if (key >= NamedKey::F1 && key <= NamedKey::F20) return XK_F1 + (n - static_cast<int>(NamedKey::F1));
  switch (key) {
    case NamedKey::Up: return XK_Up;
    case NamedKey::Down: return XK_Down;
    case NamedKey::Left: return XK_Left;
    case NamedKey::Right: return XK_Right;
    case NamedKey::Tab: return XK_Tab;
    case NamedKey::Delete: return XK_Delete;
    case NamedKey::Escape: return XK_Escape;
    case NamedKey::End: return XK_End;
    case NamedKey::Home: return XK_Home;
    case NamedKey::PageUp: return XK_Prior;
    case NamedKey::PageDown: return XK_Next;
    case NamedKey::Return: return XK_Return;
    case NamedKey::Backspace: return XK_BackSpace;
    case NamedKey::CapsLock: return XK_Caps_Lock;
    case NamedKey::Shift: return XK_Shift_L;
    case NamedKey::RightShift: return XK_Shift_R;
    case NamedKey::Control: return XK_Control_L;
    case NamedKey::RightControl: return XK_Control_R;
    case NamedKey::Alt: return XK_Alt_L;
    case NamedKey::Option: return XK_ISO_Level3_Shift;
    case NamedKey::Meta: return XK_Super_L;
    default: return NoSymbol;
  }
}

KeySym char_keysym(char32_t c) {
  switch (c) {
    case '\n':
    case '\r': return XK_Return;
    case '\t': return XK_Tab;
    default: break;
  }
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000u | c);
}

}  // namespace

// ---- input -------------------------------------------------------------------------------------

struct DesktopInput::Impl {
  Connection connection;
  Display* d() const { return connection.display; }

  struct Stroke {
    KeyCode code = 0;
    bool shift = false;
  };

  // The key code that yields `sym`, binding a spare code to it when the layout has none.
  Result<Stroke> stroke_for(KeySym sym) {
    if (sym == NoSymbol) return std::unexpected(Error("no key symbol"));
    if (const KeyCode code = xlib().XKeysymToKeycode(d(), sym); code != 0) {
      const bool shifted = xlib().XkbKeycodeToKeysym(d(), code, 0, 0) != sym && xlib().XkbKeycodeToKeysym(d(), code, 0, 1) == sym;
      return Stroke{code, shifted};
    }
    int min_code = 0;
    int max_code = 0;
    xlib().XDisplayKeycodes(d(), &min_code, &max_code);
    int per_code = 0;
    KeySym* map = xlib().XGetKeyboardMapping(d(), static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    int spare = 0;
    for (int code = max_code; code >= min_code && map != nullptr; --code) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
        spare = code;
        break;
      }
    }
    if (map != nullptr) xlib().XFree(map);
    if (spare == 0) return std::unexpected(Error("no spare key code to bind the character to"));
    KeySym both[2] = {sym, sym};
    xlib().XChangeKeyboardMapping(d(), spare, 2, both, 1);
    xlib().XSync(d(), False);
    return Stroke{static_cast<KeyCode>(spare), false};
  }

  Result<Stroke> stroke_for(const InputKey& key) {
    const KeySym sym = std::holds_alternative<NamedKey>(key) ? named_keysym(std::get<NamedKey>(key))
                                                             : char_keysym(std::get<char32_t>(key));
    return stroke_for(sym);
  }

  Result<void> send_key(const Stroke& stroke, bool down, bool up) {
    const KeyCode shift = xlib().XKeysymToKeycode(d(), XK_Shift_L);
    return checked(
        d(),
        [&] {
          bool ok = true;
          if (stroke.shift && down) ok = ok && xtest().XTestFakeKeyEvent(d(), shift, True, CurrentTime);
          if (down) ok = ok && xtest().XTestFakeKeyEvent(d(), stroke.code, True, CurrentTime);
          if (up) ok = ok && xtest().XTestFakeKeyEvent(d(), stroke.code, False, CurrentTime);
          if (stroke.shift && up) ok = ok && xtest().XTestFakeKeyEvent(d(), shift, False, CurrentTime);
          return ok;
        },
        "key event");
  }

  Result<void> key(const InputKey& key, bool down, bool up) {
    auto stroke = stroke_for(key);
    if (!stroke) return std::unexpected(stroke.error());
    return send_key(*stroke, down, up);
  }

  Result<void> button(unsigned int number, bool down, bool up) {
    return checked(
        d(),
        [&] {
          bool ok = true;
          if (down) ok = ok && xtest().XTestFakeButtonEvent(d(), number, True, CurrentTime);
          if (up) ok = ok && xtest().XTestFakeButtonEvent(d(), number, False, CurrentTime);
          return ok;
        },
        "button event");
  }
};

DesktopInput::DesktopInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopInput::DesktopInput(DesktopInput&&) noexcept = default;
DesktopInput& DesktopInput::operator=(DesktopInput&&) noexcept = default;
DesktopInput::~DesktopInput() = default;

Result<DesktopInput> DesktopInput::open() {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  auto impl = std::make_unique<Impl>();
  impl->connection.display = *display;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!xtest().XTestQueryExtension(*display, &event_base, &error_base, &major, &minor)) {
    return std::unexpected(Error("the X server has no XTEST extension"));
  }
  return DesktopInput(std::move(impl));
}

Result<std::pair<std::int32_t, std::int32_t>> DesktopInput::main_display_size() {
  auto monitors = list_monitors(impl_->d());
  if (!monitors) return std::unexpected(monitors.error());
  const auto main = std::find_if(monitors->begin(), monitors->end(), [](const MonitorInfo& m) { return m.primary; });
  const MonitorInfo& m = main != monitors->end() ? *main : monitors->front();
  return std::pair{static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)};
}

Result<void> DesktopInput::move_to(std::int32_t x, std::int32_t y) {
  Display* d = impl_->d();
  return checked(d, [&] { return xtest().XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime) != 0; }, "pointer move");
}

Result<void> DesktopInput::press(MouseButton button) { return impl_->button(button_number(button), true, false); }
Result<void> DesktopInput::release(MouseButton button) { return impl_->button(button_number(button), false, true); }
Result<void> DesktopInput::click(MouseButton button) { return impl_->button(button_number(button), true, true); }

Result<void> DesktopInput::scroll(std::int32_t amount, ScrollAxis axis) {
  // Wheel steps are buttons: 4 up, 5 down, 6 left, 7 right.
  const unsigned int number = axis == ScrollAxis::Vertical ? (amount > 0 ? 4 : 5) : (amount > 0 ? 7 : 6);
  const std::int64_t steps = amount < 0 ? -static_cast<std::int64_t>(amount) : amount;
  for (std::int64_t i = 0; i < steps; ++i) {
    if (auto r = impl_->button(number, true, true); !r) return r;
  }
  return {};
}

Result<void> DesktopInput::type_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (auto r = impl_->key(InputKey(c), true, true); !r) return r;
  }
  return {};
}

Result<void> DesktopInput::key_press(InputKey key) { return impl_->key(key, true, false); }
Result<void> DesktopInput::key_release(InputKey key) { return impl_->key(key, false, true); }
Result<void> DesktopInput::key_click(InputKey key) { return impl_->key(key, true, true); }

// ---- capture -----------------------------------------------------------------------------------

struct ScreenCapture::Impl {
  Connection connection;
  Display* d() const { return connection.display; }

  Result<RgbaImage> grab(Drawable drawable, int x, int y, unsigned int width, unsigned int height) {
    g_last_error.store(0);
    XImage* image = xlib().XGetImage(d(), drawable, x, y, width, height, AllPlanes, ZPixmap);
    xlib().XSync(d(), False);
    const int code = g_last_error.exchange(0);
    if (image == nullptr) {
      return std::unexpected(Error(code != 0 ? error_text(d(), code) : std::string("the X server returned no image")));
    }
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(std::size_t{4} * width * height);
    const auto shift_of = [](unsigned long mask) {
      int s = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
      }
      return s;
    };
    const int rs = shift_of(image->red_mask);
    const int gs = shift_of(image->green_mask);
    const int bs = shift_of(image->blue_mask);
    std::size_t at = 0;
    for (unsigned int row = 0; row < height; ++row) {
      for (unsigned int col = 0; col < width; ++col) {
        const unsigned long pixel = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
        out.rgba[at++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> rs);
        out.rgba[at++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> gs);
        out.rgba[at++] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> bs);
        out.rgba[at++] = 255;
      }
    }
    XDestroyImage(image);
    return out;
  }

  Result<XWindowAttributes> attributes(WindowHandle window) {
    XWindowAttributes out;
    if (!xlib().XGetWindowAttributes(d(), static_cast<Window>(window.id), &out)) {
      g_last_error.store(0);
      return std::unexpected(Error("the window's attributes could not be read"));
    }
    return out;
  }

  std::optional<std::string> text_property(Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = xlib().XInternAtom(d(), name, False);
    if (xlib().XGetWindowProperty(d(), window, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        data == nullptr) {
      return std::nullopt;
    }
    std::optional<std::string> out;
    if (actual == type && format == 8) out = std::string(reinterpret_cast<char*>(data), count);
    xlib().XFree(data);
    return out;
  }
};

ScreenCapture::ScreenCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScreenCapture::ScreenCapture(ScreenCapture&&) noexcept = default;
ScreenCapture& ScreenCapture::operator=(ScreenCapture&&) noexcept = default;
ScreenCapture::~ScreenCapture() = default;

Result<ScreenCapture> ScreenCapture::open() {
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  auto impl = std::make_unique<Impl>();
  impl->connection.display = *display;
  return ScreenCapture(std::move(impl));
}

Result<std::vector<MonitorInfo>> ScreenCapture::monitors() { return list_monitors(impl_->d()); }

Result<std::vector<WindowHandle>> ScreenCapture::windows() {
  Display* d = impl_->d();
  const Window root = DefaultRootWindow(d);
  std::vector<WindowHandle> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom clients = xlib().XInternAtom(d, "_NET_CLIENT_LIST", True);
  if (clients != None &&
      xlib().XGetWindowProperty(d, root, clients, 0, 1 << 16, False, XA_WINDOW, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && actual == XA_WINDOW && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(WindowHandle{ids[i]});
    xlib().XFree(data);
    return out;
  }
  if (data != nullptr) xlib().XFree(data);
  // Without a window manager's list: the root's mapped children, bottom to top.
  Window root_back = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!xlib().XQueryTree(d, root, &root_back, &parent, &children, &n)) {
    return std::unexpected(Error("the X server did not list the root window's children"));
  }
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attributes;
    if (xlib().XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
        !attributes.override_redirect) {
      out.push_back(WindowHandle{children[i]});
    }
  }
  if (children != nullptr) xlib().XFree(children);
  xlib().XSync(d, False);
  g_last_error.store(0);
  return out;
}

Result<std::string> ScreenCapture::window_title(WindowHandle window) {
  const Window w = static_cast<Window>(window.id);
  if (auto name = impl_->text_property(w, "_NET_WM_NAME", xlib().XInternAtom(impl_->d(), "UTF8_STRING", False))) return *name;
  char* name = nullptr;
  if (xlib().XFetchName(impl_->d(), w, &name) && name != nullptr) {
    std::string out = name;
    xlib().XFree(name);
    return out;
  }
  g_last_error.store(0);
  return std::unexpected(Error("the window has no title"));
}

Result<std::string> ScreenCapture::window_app_name(WindowHandle window) {
  XClassHint hint{nullptr, nullptr};
  if (!xlib().XGetClassHint(impl_->d(), static_cast<Window>(window.id), &hint)) {
    g_last_error.store(0);
    return std::unexpected(Error("the window has no WM_CLASS"));
  }
  std::string out = hint.res_class != nullptr && *hint.res_class != '\0' ? hint.res_class
                    : hint.res_name != nullptr                           ? hint.res_name
                                                                         : "";
  if (hint.res_name != nullptr) xlib().XFree(hint.res_name);
  if (hint.res_class != nullptr) xlib().XFree(hint.res_class);
  return out;
}

Result<std::pair<std::uint32_t, std::uint32_t>> ScreenCapture::window_size(WindowHandle window) {
  auto attributes = impl_->attributes(window);
  if (!attributes) return std::unexpected(attributes.error());
  return std::pair{static_cast<std::uint32_t>(attributes->width), static_cast<std::uint32_t>(attributes->height)};
}

Result<RgbaImage> ScreenCapture::capture_monitor(const MonitorInfo& monitor) {
  return impl_->grab(DefaultRootWindow(impl_->d()), monitor.x, monitor.y, monitor.width, monitor.height);
}

Result<RgbaImage> ScreenCapture::capture_window(WindowHandle window) {
  auto read = impl_->attributes(window);
  if (!read) return std::unexpected(read.error());
  const XWindowAttributes& attributes = *read;
  const Window w = static_cast<Window>(window.id);
  if (attributes.map_state != IsViewable) return std::unexpected(Error("the window is not viewable"));
  // Read from the root, where the window shows: a window's own pixels can only be read inside the
  // screen, so the part beyond its edges is left out.
  Display* d = impl_->d();
  const Window root = DefaultRootWindow(d);
  int x = 0;
  int y = 0;
  Window child = 0;
  xlib().XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  const int screen_width = DisplayWidth(d, DefaultScreen(d));
  const int screen_height = DisplayHeight(d, DefaultScreen(d));
  const int left = std::max(0, x);
  const int top = std::max(0, y);
  const int right = std::min(screen_width, x + attributes.width);
  const int bottom = std::min(screen_height, y + attributes.height);
  if (right <= left || bottom <= top) return std::unexpected(Error("the window lies outside the screen"));
  return impl_->grab(root, left, top, static_cast<unsigned int>(right - left), static_cast<unsigned int>(bottom - top));
}

}  // namespace zelt::platform
