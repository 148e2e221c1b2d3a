# Third-party libraries, all from Debian 12 packages installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
# Incremental update patches (zstd's raw-prefix decompression).
find_package(zstd REQUIRED CONFIG)
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(tomlplusplus 3 REQUIRED CONFIG)
# Time zones of task schedules, on the system's time-zone database (date::date-tz sets USE_OS_TZDB).
find_package(date REQUIRED CONFIG)
# Unicode case mapping (full lower-casing of outside text).
find_package(ICU 72 REQUIRED COMPONENTS uc)
# Pinned npm packages (SQLite).
include(ZeltNpmPackages)
