// Where the account service of the managed model service lives, how its session tokens look and
// where the product's web site is. The addresses are settings of the build: the CMake cache
// variables ZELT_ACCOUNT_SERVICE_URL and ZELT_PRODUCT_SITE_URL; the account address is never
// shown in help, output or logs.
#pragma once

#include <string_view>

namespace zelt::core {

#ifndef ZELT_ACCOUNT_SERVICE_URL
#define ZELT_ACCOUNT_SERVICE_URL "https://account.zelt-agent.invalid"
#endif

// The built-in base address of the account service.
inline constexpr std::string_view kAccountServiceUrl = ZELT_ACCOUNT_SERVICE_URL;

// The variable that replaces the built-in account service address (the command line's and the
// server's account requests alike).
inline constexpr const char* kAccountServiceUrlEnv = "ZELT_MARKET_URL";

#ifndef ZELT_PRODUCT_SITE_URL
#define ZELT_PRODUCT_SITE_URL "https://www.zelt-agent.invalid"
#endif

// The product's web site, without a trailing "/"; referral links point at it.
inline constexpr std::string_view kProductSiteUrl = ZELT_PRODUCT_SITE_URL;

// The four characters (three lower-case letters and an underscore) that begin every session
// token the account service issues.
inline constexpr std::string_view kAccountSessionTokenPrefix = "zss_";

}  // namespace zelt::core
