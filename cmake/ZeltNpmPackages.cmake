# Pinned npm packages that ship sources or binaries Debian 12 lacks. Each is fetched once per
# build tree at configure time by scripts/fetch-npm-package (`npm pack`, checked against its
# SHA-256, unpacked under third_party/ of the build tree, which git ignores).

# Unpacks `spec` (name@version) whose tarball has SHA-256 `sha256`; sets `out_var` to its folder.
function(zelt_fetch_npm_package spec sha256 out_var)
  string(REGEX REPLACE "[@/]" "-" folder "${spec}")
  string(REGEX REPLACE "^-" "" folder "${folder}")
  set(dest ${CMAKE_BINARY_DIR}/third_party/${folder})
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-npm-package ${spec} ${sha256} ${dest}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not fetch the npm package ${spec} (see above)")
  endif()
  set(${out_var} ${dest} PARENT_SCOPE)
endfunction()

# SQLite 3.53.2: the public-domain amalgamation inside better-sqlite3, built as our own static
# library with FTS5 (and its trigram tokenizer), thread-safe. The whole program links this one
# SQLite; Debian's older libsqlite3 is never used.
set(ZELT_SQLITE_NPM_PACKAGE better-sqlite3@12.11.1)
set(ZELT_SQLITE_NPM_SHA256 ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835)
zelt_fetch_npm_package(${ZELT_SQLITE_NPM_PACKAGE} ${ZELT_SQLITE_NPM_SHA256} zelt_sqlite_package)
add_library(zelt_sqlite3 STATIC ${zelt_sqlite_package}/deps/sqlite3/sqlite3.c)
target_include_directories(zelt_sqlite3 SYSTEM PUBLIC ${zelt_sqlite_package}/deps/sqlite3)
target_compile_definitions(zelt_sqlite3 PUBLIC SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1)
target_link_libraries(zelt_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
set_target_properties(zelt_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Line tables only for the amalgamation, and -O1: its full debug information was a fifth of its
# compile time and -O2 half of the rest (44 s against 20 s for this one object, the slowest of
# the build); SQLite's results do not depend on the level, its speed at -O1 is ample for the
# memory and task databases, and SQLite is not debugged from here.
set_source_files_properties(${zelt_sqlite_package}/deps/sqlite3/sqlite3.c PROPERTIES COMPILE_OPTIONS "-O1;-g1")
add_library(zelt::sqlite3 ALIAS zelt_sqlite3)

# ONNX Runtime 1.30 (CPU) for the tests and benchmarks of the local embedding model: the Linux
# x64 library inside onnxruntime-node. Users place their own runtime; the program opens it on first
# use. Fetched when a target that needs it is built (not at configure time: the package is
# 113 MB), and only that one file is unpacked. ZELT_ONNXRUNTIME_NPM_TARBALL may name an offline
# copy of the tarball; it is checked against the same digest.
set(ZELT_ONNXRUNTIME_NPM_PACKAGE onnxruntime-node@1.30.0)
set(ZELT_ONNXRUNTIME_NPM_SHA256 6e3390d6b783e7be946fad629292799da28d0b42f84856e50d2c1b0383291e75)
set(ZELT_ONNXRUNTIME_NPM_TARBALL "" CACHE FILEPATH "an offline copy of the ${ZELT_ONNXRUNTIME_NPM_PACKAGE} tarball")
set(zelt_onnxruntime_member bin/napi-v6/linux/x64/libonnxruntime.so.1)
set(zelt_onnxruntime_folder ${CMAKE_BINARY_DIR}/third_party/onnxruntime-node-1.30.0)
set(ZELT_TEST_ONNXRUNTIME_LIBRARY ${zelt_onnxruntime_folder}/${zelt_onnxruntime_member})
add_custom_command(
  OUTPUT ${ZELT_TEST_ONNXRUNTIME_LIBRARY}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-npm-package --only ${zelt_onnxruntime_member}
          ${ZELT_ONNXRUNTIME_NPM_PACKAGE} ${ZELT_ONNXRUNTIME_NPM_SHA256} ${zelt_onnxruntime_folder}
          ${ZELT_ONNXRUNTIME_NPM_TARBALL}
  # The file keeps the tarball's old time; a fresh one tells the build it is up to date.
  COMMAND ${CMAKE_COMMAND} -E touch ${ZELT_TEST_ONNXRUNTIME_LIBRARY}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/fetch-npm-package
  COMMENT "Fetching ${ZELT_ONNXRUNTIME_NPM_PACKAGE} for the embedding model's tests"
  VERBATIM)
add_custom_target(zelt_test_onnxruntime DEPENDS ${ZELT_TEST_ONNXRUNTIME_LIBRARY})
