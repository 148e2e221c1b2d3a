# Compiler launcher, linker and warnings shared by every target.
# The compiler cache is told where the tree starts (paths below it are hashed relative, so a clone
# in another folder reuses the cache), not to hash the build folder into debug information, and
# that the precompiled headers' defines and time macros may be reused. Its guard against a header
# changed while a file that includes it compiles stays on: without it the object built from the
# old text is stored under the new text's hash, and every later build that hits it (in any clone)
# links code compiled against a header it does not have. ZELT_NO_CCACHE=ON builds without the
# cache (the build-time benchmark measures the compiler alone).
option(ZELT_NO_CCACHE "Build without the compiler cache" OFF)
find_program(ZELT_CCACHE ccache)
if(ZELT_CCACHE AND NOT ZELT_NO_CCACHE)
  set(zelt_ccache_launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros ${ZELT_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${zelt_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${zelt_ccache_launcher})
  # A precompiled header of the tree's own headers records their full paths, and a file that
  # includes one of them again by its path in this tree then defines everything twice. Hashed
  # relative to the tree, one clone's header would be handed to another clone whose files lie
  # elsewhere (seen: a build failed with every type of the session header redefined, after the
  # clone that had made the cached header was removed). The targets that precompile headers of
  # the tree keep their cache to the tree they were built in.
  set(zelt_ccache_tree_launcher env CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
    ${ZELT_CCACHE})
endif()

find_program(ZELT_MOLD mold)
if(ZELT_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The build folder stays small enough for several trees on one disk: static libraries are thin
# archives (they name their objects instead of holding a second copy of them), and the linked
# programs and test binaries carry their debug information compressed (a third of its size; the
# debugger reads it as it is).
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcTD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qTD <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
add_link_options(LINKER:--compress-debug-sections=zlib)

# A library is recorded as needed only when a program uses it, so start-up loads no more than
# what runs.
add_link_options(LINKER:--as-needed)

# Heavy translation units (Beast/Asio servers) go to this pool so memory stays bounded.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS heavy=4)

# Optimised code keeps its debug information (types, lines, frames, variables) but tracks where
# variables live without the assignment-based pass: that pass was a tenth to a sixth of a library
# file's compile at -O2 -g. Debug options leave the generated code unchanged.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-fno-var-tracking-assignments>)

set(ZELT_WARNINGS -Wall -Wextra)
