// The operating system family and processor architecture this program was built for, as the
// update service, the usage heartbeat and problem reports name them.
#pragma once

#include <string_view>

namespace zelt::platform {

// "linux".
std::string_view build_os_family();

// "x86_64", "aarch64", "x86", "arm", "riscv64", or "unknown".
std::string_view build_arch();

}  // namespace zelt::platform
