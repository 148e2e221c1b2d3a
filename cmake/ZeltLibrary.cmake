# zelt_library(<name> [SUBDIRS folders...] [DEPS targets...] [TEST_DEPS targets...])
#
# Declares the static library zelt_<name> from the .cpp files of the calling folder and of the
# sub-folders named by SUBDIRS (a large library groups its files by sub-area, still one library)
# and, when any of them holds a *_test.cpp, one test binary zelt_<name>_tests registered with
# CTest. Files named *_fuzz.cpp and *_bench.cpp are left to their own targets.
function(zelt_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS;TEST_DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${patterns})
  set(sources "")
  set(tests "")
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "_(fuzz|bench)\\.cpp$")
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()

  set(target zelt_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
    target_compile_options(${target} PRIVATE ${ZELT_WARNINGS})
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.hpp)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  endif()

  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_options(${target}_tests PRIVATE ${ZELT_WARNINGS})
    # Fixture files are found from the source root: __FILE__ may be relative
    # (the compiler cache rewrites paths under its base folder).
    target_compile_definitions(${target}_tests PRIVATE ZELT_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
    target_precompile_headers(${target}_tests PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.hpp)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ZELT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
