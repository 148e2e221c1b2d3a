// The panel's icon in the desktop's tray, with its menu: show the window, open the vault window,
// quit. The menu's events become `TrayCommand`s on a channel that the window host drains each
// frame, and each wakes the GUI loop. The icon lives on an application indicator whose GLib main
// context the GUI thread turns every frame (`pump_tray_events`), so its handlers run on the GUI
// thread too; they only send on the channel and wake the loop.
//
// A tray exists only where a host shows it: a status-notifier watcher on the session bus, or an X
// system tray for the indicator's fallback icon. Without either `load_tray_icon` answers absent
// (with a warning), and the window's close button follows the close modes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/image/image.hpp"

namespace zelt::panel {

enum class TrayCommand : std::uint8_t { Show = 0, Vault = 1, Quit = 2 };

// The live tray: dropping it takes the icon away.
class PanelTray {
 public:
  struct Impl;
  explicit PanelTray(std::unique_ptr<Impl> impl);
  PanelTray(PanelTray&&) noexcept;
  PanelTray& operator=(PanelTray&&) noexcept;
  ~PanelTray();

  // The next waiting command, without blocking; GUI thread.
  std::optional<TrayCommand> take_command();

 private:
  std::unique_ptr<Impl> impl_;
};

// The texts of the tray.
struct TrayTexts {
  std::string tooltip;
  std::string show_item;
  std::string vault_item;
  std::string quit_item;
};

// The icon's pixels for the tray: an image of at most 32 × 32 unchanged; one without width or
// height a transparent 32 × 32; any other resized to exactly 32 × 32 (Lanczos, aspect not kept).
Result<base::image::Image> tray_icon_image(const base::image::Image& source);

// Makes the tray with its three items (Show, Vault, Quit, in that order) from the icon's encoded
// bytes; absent, with the reason logged at WARN (target `tray`), when there is no host to show it
// or a step fails. GUI thread, once a run.
std::optional<PanelTray> load_tray_icon(const TrayTexts& texts, std::string_view icon_bytes);

// Runs the tray's pending events (its GLib main context) without waiting; GUI thread, every frame.
void pump_tray_events();

}  // namespace zelt::panel
