# The same commit builds the same bytes wherever it is cloned: the source and
# build folders are mapped out of what the compiler writes into the binaries.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()
# PE files carry the link's time unless told not to.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
