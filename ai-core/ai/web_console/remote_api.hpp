// The console's operations as the remote listener's API rows call them: fills each slot of
// remote_api_routes.hpp whose operation lives in this library, so a console opened from another
// machine reads and changes the installation through the same operations as the main server's
// web API. Program start.
#pragma once

namespace zelt::web_console {

void install_console_remote_operations();

}  // namespace zelt::web_console
