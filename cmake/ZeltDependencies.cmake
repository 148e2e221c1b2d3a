# Third-party libraries, all from Debian 12 packages installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
# The JSON header defines two string-literal operators ("..."_json, "..."_json_pointer) as inline
# functions; the first calls the parser, so every object that includes the header instantiated the
# whole parser for character pointers whether it parsed anything or not: 0.6-0.9 s of each
# object's compile, a tenth of the clean build. The tree uses neither operator, so the build
# compiles against a copy of the installed header, made here, without them (and without the
# global using-declarations that name them); the header's other files are the installed ones. A
# header whose text differs from the one expected is used as it is installed.
get_target_property(zelt_json_include_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(ZELT_JSON_HEADER nlohmann/json.hpp PATHS ${zelt_json_include_dirs} NO_DEFAULT_PATH)
if(NOT ZELT_JSON_HEADER)
  find_file(ZELT_JSON_HEADER nlohmann/json.hpp)
endif()
file(READ ${ZELT_JSON_HEADER} zelt_json_text)
set(zelt_json_literals [=[
JSON_HEDLEY_NON_NULL(1)
inline nlohmann::json operator "" _json(const char* s, std::size_t n)
{
    return nlohmann::json::parse(s, s + n);
}
]=])
set(zelt_json_pointer_literals [=[
JSON_HEDLEY_NON_NULL(1)
inline nlohmann::json::json_pointer operator "" _json_pointer(const char* s, std::size_t n)
{
    return nlohmann::json::json_pointer(std::string(s, n));
}
]=])
set(zelt_json_global_literals [=[
    using nlohmann::literals::json_literals::operator "" _json; // NOLINT(misc-unused-using-decls,google-global-names-in-headers)
    using nlohmann::literals::json_literals::operator "" _json_pointer; //NOLINT(misc-unused-using-decls,google-global-names-in-headers)
]=])
set(zelt_json_found TRUE)
foreach(part zelt_json_literals zelt_json_pointer_literals zelt_json_global_literals)
  string(FIND "${zelt_json_text}" "${${part}}" at)
  if(at EQUAL -1)
    set(zelt_json_found FALSE)
  endif()
  string(REPLACE "${${part}}" "" zelt_json_text "${zelt_json_text}")
endforeach()
# The copy ends with the explicit instantiation declarations of json_instances.hpp, and every
# target that links the JSON library links zelt_json_instances, the objects that hold those
# instantiations: the value type, its writer and its two readers are compiled once instead of in
# every object that uses them (7-8 % of the clean build's compile time).
if(zelt_json_found)
  set(zelt_json_lean_dir ${CMAKE_BINARY_DIR}/lean_headers)
  set(zelt_json_instances_dir ${CMAKE_SOURCE_DIR}/cmake/json_instances)
  file(READ ${zelt_json_instances_dir}/json_instances.hpp zelt_json_instances_text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zelt_json_instances_dir}/json_instances.hpp)
  file(CONFIGURE OUTPUT ${zelt_json_lean_dir}/nlohmann/json.hpp
    CONTENT "${zelt_json_text}\n${zelt_json_instances_text}" @ONLY)
  add_library(zelt_json_instances STATIC ${zelt_json_instances_dir}/json_instances_value.cpp
    ${zelt_json_instances_dir}/json_instances_writer.cpp
    ${zelt_json_instances_dir}/json_instances_string_reader.cpp ${zelt_json_instances_dir}/json_instances_chars_reader.cpp)
  target_include_directories(zelt_json_instances SYSTEM PRIVATE ${zelt_json_lean_dir} ${zelt_json_include_dirs})
  target_compile_options(zelt_json_instances PRIVATE ${ZELT_WARNINGS})
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${zelt_json_lean_dir};${zelt_json_include_dirs}"
    INTERFACE_LINK_LIBRARIES zelt_json_instances)
else()
  message(STATUS "nlohmann/json.hpp is not the text expected; its string-literal operators stay")
endif()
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
