# Test code is compiled without optimisation and with line tables only: a test's own code is
# instantiation-heavy (matchers, JSON literals) and runs once, while the libraries under test keep
# the build type's flags (RelWithDebInfo: -O2 -g), so the tests check the code that ships. A test
# batch allocates one to two gigabytes in the compiler, which by default starts collecting its
# garbage once its heap reaches 128 MB; it starts at 1 GB instead (a third less compile time for
# a large batch, a fifth more memory; the code is the same). A test builds its records naming only
# the members a case needs (`Deviation{.ts = 7}`), which g++ 12 reports as missing initializers
# for every member without a default of its own; the library code keeps that warning.
set(ZELT_TEST_OPTIONS -O0 -g1 --param=ggc-min-heapsize=1048576 -Wno-missing-field-initializers)

# A target that precompiles headers of the tree (`headers` not empty) is cached for this tree
# only (ZeltToolchain.cmake says why).
function(zelt_tree_pch_cache target)
  if(ARGN AND zelt_ccache_tree_launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${zelt_ccache_tree_launcher}")
  endif()
endfunction()

# One precompiled header for every library and one for every test binary, each built once by a
# target of its own and reused (REUSE_FROM) by the others: compiling a copy per target cost a
# minute of CPU per ten targets, and each copy is over 100 MB. The holders carry the same flags
# and definitions as the targets that reuse them, which the compiler checks before using one.
add_library(zelt_pch_library STATIC ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.cpp)
target_link_libraries(zelt_pch_library PUBLIC fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
target_compile_options(zelt_pch_library PRIVATE ${ZELT_WARNINGS})
target_precompile_headers(zelt_pch_library PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.hpp)

add_library(zelt_pch_test STATIC ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.cpp)
target_link_libraries(zelt_pch_test PUBLIC fmt::fmt nlohmann_json::nlohmann_json Threads::Threads GTest::gmock GTest::gtest)
target_compile_options(zelt_pch_test PRIVATE ${ZELT_WARNINGS} ${ZELT_TEST_OPTIONS})
target_precompile_headers(zelt_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_test_pch.hpp)

# The tree's source folder for tests that read fixtures (base/testing/source_root.hpp): one object
# holds the path, so the test files' compile flags name no folder of this machine and a clone in
# another folder gets the compiler cache's hits.
add_library(zelt_test_source_root STATIC ${CMAKE_SOURCE_DIR}/base/testing/source_root.cpp)
target_compile_definitions(zelt_test_source_root PRIVATE ZELT_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")

# OpenSSL without its clean-up at exit in every test process, as in the program
# (base/testing/openssl_at_exit.cpp); an object library, so that its object is always linked.
add_library(zelt_test_openssl_at_exit OBJECT ${CMAKE_SOURCE_DIR}/base/testing/openssl_at_exit.cpp)
target_link_libraries(zelt_test_openssl_at_exit PUBLIC OpenSSL::Crypto)
target_compile_options(zelt_test_openssl_at_exit PRIVATE ${ZELT_WARNINGS})

# Test files are compiled a few to an object (unity build): each test file spends most of its
# compile on the headers of the library under test and on the template code they instantiate,
# which a batch parses and emits once. A file's batch follows from its name (a hash into a
# power-of-two number of batches), so adding or removing a test file changes only its own
# batch and leaves the compiler cache's other objects valid. Test files of one binary therefore
# share one namespace per batch: helpers in their unnamed namespaces need names of their own.
# ZELT_TEST_BATCH=1 compiles each test file alone (to find such a clash, or to compile one file
# after an edit).
set(ZELT_TEST_BATCH 6 CACHE STRING "Test files compiled together in one object (1: each alone)")

# A library's files can be batched too (zelt_library's BATCHES): at -O2 most of a small file's
# compile goes to emitting and optimising the inline code of the records and templates it uses
# (the implicit members of a large record, the JSON serializer), which a batch does once for all
# its files. A library names its number of batches, fixed, so that adding a file never moves the
# others: a clash of two helper names shows in the file being added. The same rule on names holds
# there: helpers in unnamed namespaces need names of their own across the library.
# ZELT_LIBRARY_BATCHES=OFF compiles each library file alone.
option(ZELT_LIBRARY_BATCHES "Compile the files of a library that names BATCHES a few to an object" ON)

# zelt_unity_groups(<target> <batches>): spreads the target's files over <batches> objects by a
# hash of their names (nothing changes for fewer than two batches). Each batch is a file of its own
# that includes its members by their path from the tree's root (found through the root's include
# folder), not by their full path as the build tool's own batches do: the file names a batch holds
# in its code (every test check's failure line names its file) are then the same in every clone of
# the tree, and a clean build in another folder reuses the compiler cache. The batches are written
# once the calling folder has been read, so that a file marked afterwards to compile alone
# (SKIP_UNITY_BUILD_INCLUSION), or with options of its own, stays out of them.
function(zelt_unity_groups target batches)
  if(batches LESS 2)
    return()
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL zelt_write_batches [[${target}]] ${batches})")
endfunction()

function(zelt_write_batches target batches)
  get_target_property(files ${target} SOURCES)
  set(kept "")
  math(EXPR last "${batches} - 1")
  foreach(batch RANGE ${last})
    set(batch_${batch} "")
  endforeach()
  foreach(f IN LISTS files)
    if(NOT f MATCHES "\\.cpp$")
      list(APPEND kept ${f})
      continue()
    endif()
    get_filename_component(path ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(alone FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS HEADER_FILE_ONLY GENERATED
                     COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${path} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    file(RELATIVE_PATH from_root ${CMAKE_SOURCE_DIR} ${path})
    if(alone OR from_root MATCHES "^\\.\\./")
      list(APPEND kept ${f})
      continue()
    endif()
    get_filename_component(file_name ${path} NAME)
    string(SHA1 digest ${file_name})
    string(SUBSTRING ${digest} 0 6 prefix)
    math(EXPR batch "0x${prefix} % ${batches}")
    string(APPEND batch_${batch} "#include \"${from_root}\"\n")
  endforeach()
  foreach(batch RANGE ${last})
    if(batch_${batch})
      set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${batch}.cxx)
      file(CONFIGURE OUTPUT ${out} CONTENT "${batch_${batch}}" @ONLY)
      list(APPEND kept ${out})
    endif()
  endforeach()
  # The batched files leave this target only; another target may compile one of them alone.
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# zelt_test_target(<target> [OWN_PCH] [BATCH n] [PCH_HEADERS headers...]): the test flags and
# precompiled header for a test binary; PCH_HEADERS adds the library's own wide headers to a
# precompiled header of its own, as for the library. BATCH sets fewer files per batch than
# ZELT_TEST_BATCH for a binary whose test files are each slow to compile (so no batch takes much
# over 20 s); a ZELT_TEST_BATCH of 1 still compiles every file alone. Call it from the folder that
# declares the target (its files' batches are set there).
function(zelt_test_target target)
  cmake_parse_arguments(ARG "OWN_PCH" "BATCH" "PCH_HEADERS" ${ARGN})
  target_compile_options(${target} PRIVATE ${ZELT_WARNINGS} ${ZELT_TEST_OPTIONS})
  set(batch_size ${ZELT_TEST_BATCH})
  if(ARG_BATCH AND batch_size GREATER ARG_BATCH)
    set(batch_size ${ARG_BATCH})
  endif()
  get_target_property(files ${target} SOURCES)
  list(LENGTH files count)
  if(ZELT_TEST_BATCH GREATER 1 AND count GREATER batch_size)
    math(EXPR wanted "(${count} + ${batch_size} - 1) / ${batch_size}")
    set(batches 1)
    while(batches LESS wanted)
      math(EXPR batches "${batches} * 2")
    endwhile()
    zelt_unity_groups(${target} ${batches})
  endif()
  target_link_libraries(${target} PRIVATE zelt_test_source_root zelt_test_openssl_at_exit)
  if(ARG_OWN_PCH OR ARG_PCH_HEADERS)
    target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_test_pch.hpp ${ARG_PCH_HEADERS})
    zelt_tree_pch_cache(${target} ${ARG_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM zelt_pch_test)
  endif()
endfunction()

# zelt_library(<name> [OWN_PCH] [TESTING] [BATCHES n] [TEST_BATCH n] [PCH_HEADERS headers...]
#              [SUBDIRS folders...] [SOLO files...] [DEPS targets...] [TEST_DEPS targets...])
#
# Declares the static library zelt_<name> from the .cpp files of the calling folder and of the
# sub-folders named by SUBDIRS (a large library groups its files by sub-area, still one library)
# and, when any of them holds a *_test.cpp, one test binary zelt_<name>_tests registered with
# CTest. Files named *_fuzz.cpp and *_bench.cpp are left to their own targets. OWN_PCH gives the
# library a precompiled header of its own, for one whose dependencies add definitions the shared
# one was not built with (the compiler would skip it). PCH_HEADERS adds the library's own wide
# headers to a precompiled header of its own, for a library most of whose files include them; its
# test binary then gets them in its precompiled header too. BATCHES compiles the library's files
# in that many objects, except the SOLO files (paths from the calling folder), each compiled alone:
# a file that takes over ten seconds by itself would make any batch it lands in the build's
# slowest object. TEST_BATCH is zelt_test_target's BATCH. TESTING marks a library of test
# helpers (a testing/ folder): its files are test code, compiled with the test binaries' flags and
# precompiled header (a Beast test client at -O2 took twice as long as at -O0).
function(zelt_library name)
  cmake_parse_arguments(ARG "OWN_PCH;TESTING" "BATCHES;TEST_BATCH" "PCH_HEADERS;SUBDIRS;SOLO;DEPS;TEST_DEPS" ${ARGN})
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
    if(ZELT_LIBRARY_BATCHES AND ARG_BATCHES)
      zelt_unity_groups(${target} ${ARG_BATCHES})
      foreach(f IN LISTS ARG_SOLO)
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${f} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
    if(ARG_TESTING)
      # The test precompiled header holds the test framework's definitions.
      target_link_libraries(${target} PRIVATE GTest::gtest)
      zelt_test_target(${target})
    elseif(ARG_OWN_PCH OR ARG_PCH_HEADERS)
      target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/zelt_pch.hpp ${ARG_PCH_HEADERS})
      zelt_tree_pch_cache(${target} ${ARG_PCH_HEADERS})
    else()
      target_precompile_headers(${target} REUSE_FROM zelt_pch_library)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} fmt::fmt nlohmann_json::nlohmann_json Threads::Threads)
  endif()

  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    # Fixture files are found from source_root(): __FILE__ may be relative (the compiler cache
    # rewrites paths under its base folder).
    set(batch_option "")
    if(ARG_TEST_BATCH)
      set(batch_option BATCH ${ARG_TEST_BATCH})
    endif()
    if(ARG_OWN_PCH)
      zelt_test_target(${target}_tests OWN_PCH ${batch_option} PCH_HEADERS ${ARG_PCH_HEADERS})
    else()
      zelt_test_target(${target}_tests ${batch_option} PCH_HEADERS ${ARG_PCH_HEADERS})
    endif()
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "ZELT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
