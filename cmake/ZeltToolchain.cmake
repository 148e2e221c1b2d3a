# Compiler launcher, linker and warnings shared by every target.
find_program(ZELT_CCACHE ccache)
if(ZELT_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZELT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZELT_CCACHE})
endif()

find_program(ZELT_MOLD mold)
if(ZELT_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# A library is recorded as needed only when a program uses it, so start-up loads no more than
# what runs.
add_link_options(LINKER:--as-needed)

# Heavy translation units (Beast/Asio servers) go to this pool so memory stays bounded.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS heavy=4)

set(ZELT_WARNINGS -Wall -Wextra)
