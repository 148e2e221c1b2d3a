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

# Heavy translation units (Beast/Asio servers) go to this pool so memory stays bounded.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS heavy=4)

set(ZELT_WARNINGS -Wall -Wextra)
