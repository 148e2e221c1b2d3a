// The tray on the application indicator library (GTK 3). All of GTK stays in this file.
#include "agent/panel/tray/panel_tray.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "agent/panel/platform_ui/main_window.hpp"
#include "base/atomic_write.hpp"
#include "base/channel.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

namespace zelt::panel {

namespace {

constexpr const char* kTarget = "tray";
constexpr const char* kIconName = "zelt-agent-tray";

// What one menu item sends; lives as long as the tray.
struct ItemTarget {
  std::shared_ptr<base::Channel<TrayCommand>> channel;
  TrayCommand command;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* target = static_cast<const ItemTarget*>(data);
  (void)target->channel->send(target->command);  // a gone receiver is ignored
  wake_main_window();
}

// Whether something can show the indicator, else why not: a status-notifier watcher owning its
// name on the session bus, or an owner of the X system tray selection for the fallback icon.
std::optional<std::string> missing_tray_host() {
  // Without a session bus address there is no watcher; asking for the bus then would have GLib
  // launch a bus of its own for the display.
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    if (owned) return std::nullopt;
  } else {
    g_clear_error(&error);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    const int screen = DefaultScreen(x);
    const Atom selection = XInternAtom(x, fmt::format("_NET_SYSTEM_TRAY_S{}", screen).c_str(), False);
    if (XGetSelectionOwner(x, selection) != 0) return std::nullopt;
  }
  return "会话总线上没有 org.kde.StatusNotifierWatcher，X 系统托盘 _NET_SYSTEM_TRAY_S0 也无所有者";
}

// The icon as a PNG in a folder of the data directory that only the user reads, for the
// indicator, which takes icons by name from a folder.
Result<std::filesystem::path> write_icon(const base::image::Image& icon) {
  const std::filesystem::path folder = base::data_path("tray");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(Error(fmt::format("{}: {}", folder.string(), ec.message())));
  ::chmod(folder.c_str(), 0700);
  auto png = base::image::encode_png(icon);
  if (!png) return std::unexpected(png.error());
  if (auto written = base::atomic_write(folder / (std::string(kIconName) + ".png"), *png); !written)
    return std::unexpected(written.error());
  return folder;
}

}  // namespace

struct PanelTray::Impl {
  std::shared_ptr<base::Channel<TrayCommand>> channel = std::make_shared<base::Channel<TrayCommand>>();
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::unique_ptr<ItemTarget> targets[3];

  ~Impl() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu != nullptr) g_object_unref(menu);
  }
};

PanelTray::PanelTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PanelTray::PanelTray(PanelTray&&) noexcept = default;
PanelTray& PanelTray::operator=(PanelTray&&) noexcept = default;
PanelTray::~PanelTray() = default;

std::optional<TrayCommand> PanelTray::take_command() {
  auto command = impl_->channel->try_receive();
  if (!command) return std::nullopt;
  return *command;
}

std::optional<PanelTray> load_tray_icon(const TrayTexts& texts, std::string_view icon_bytes) {
  auto decoded = base::image::decode_image(icon_bytes);
  if (!decoded) {
    log::warn(kTarget, fmt::format("图标失败: {}", "load: " + decoded.error().message));
    return std::nullopt;
  }
  auto icon = tray_icon_image(*decoded);
  std::optional<std::filesystem::path> folder;
  if (icon) {
    auto written = write_icon(*icon);
    if (written) folder = *written;
    else icon = std::unexpected(written.error());
  }
  if (!icon) {
    log::warn(kTarget, fmt::format("图标失败: {}", "from_rgba: " + icon.error().message));
    return std::nullopt;
  }
  log::info(kTarget, "图标已加载");

  if (!gtk_init_check(nullptr, nullptr)) {
    log::warn(kTarget, "菜单失败: GTK 无法连接到显示");
    return std::nullopt;
  }
  if (auto missing = missing_tray_host()) {
    log::warn(kTarget, fmt::format("托盘创建失败(无菜单): 没有显示托盘的宿主（{}）", *missing));
    return std::nullopt;
  }

  auto impl = std::make_unique<PanelTray::Impl>();
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  const std::string* labels[3] = {&texts.show_item, &texts.vault_item, &texts.quit_item};
  const TrayCommand commands[3] = {TrayCommand::Show, TrayCommand::Vault, TrayCommand::Quit};
  GtkWidget* show_item = nullptr;
  for (int i = 0; i < 3; ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(labels[i]->c_str());
    impl->targets[i] = std::make_unique<ItemTarget>(ItemTarget{impl->channel, commands[i]});
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), impl->targets[i].get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
    if (i == 0) show_item = item;
  }
  gtk_widget_show_all(impl->menu);

  impl->indicator = app_indicator_new_with_path("zelt-agent-panel", kIconName,
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
  if (impl->indicator == nullptr) {
    log::warn(kTarget, fmt::format("托盘创建失败(带菜单): {}，降级尝试无菜单", "app_indicator_new failed"));
    log::warn(kTarget, fmt::format("托盘创建失败(无菜单): {}", "app_indicator_new failed"));
    return std::nullopt;
  }
  app_indicator_set_title(impl->indicator, texts.tooltip.c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  // The indicator reports no plain clicks on the icon; its secondary activation (a middle click on
  // status-notifier hosts; the X tray's fallback icon has none) shows the window, as Show does.
  app_indicator_set_secondary_activate_target(impl->indicator, show_item);
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  pump_tray_events();
  return PanelTray(std::move(impl));
}

void pump_tray_events() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace zelt::panel
