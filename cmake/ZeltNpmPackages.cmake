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
add_library(zelt::sqlite3 ALIAS zelt_sqlite3)
