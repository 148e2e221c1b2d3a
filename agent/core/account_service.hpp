// Where the account service of the managed model service lives and how its session tokens look.
// Both are settings of the build: the address comes from the CMake cache variable
// ZELT_ACCOUNT_SERVICE_URL and is never shown in help, output or logs.
#pragma once

#include <string_view>

namespace zelt::core {

#ifndef ZELT_ACCOUNT_SERVICE_URL
#define ZELT_ACCOUNT_SERVICE_URL "https://account.zelt-agent.invalid"
#endif

// The built-in base address of the account service.
inline constexpr std::string_view kAccountServiceUrl = ZELT_ACCOUNT_SERVICE_URL;

// The four characters (three lower-case letters and an underscore) that begin every session
// token the account service issues.
inline constexpr std::string_view kAccountSessionTokenPrefix = "zss_";

}  // namespace zelt::core
