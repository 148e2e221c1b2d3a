// Values of the build that the update flow and the usage heartbeat depend on: the hosts of the
// update and usage services and the release-signing public key (none built in: a build that sets
// no host has no default address, one that sets no key accepts no manifest), and the platform
// this program runs on as the update service names it.
#pragma once

#include <string_view>

namespace zelt::core {

// The host (with an optional ":port") of the update service; empty when the build sets none.
std::string_view update_service_host();

// The host of the usage service; empty when the build sets none.
std::string_view usage_service_host();

// The release-signing Ed25519 public key as 64 hex digits; empty when the build sets none.
std::string_view release_public_key_hex();

// "linux".
std::string_view client_platform();

// The processor architecture this program was built for ("x86_64", "aarch64", ...).
std::string_view client_arch();

}  // namespace zelt::core
