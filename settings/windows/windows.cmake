# The Windows executable's resources and header fields. Included after the target dorumi is
# defined, in the cross build only.
enable_language(RC)

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/dorumi_version.h @ONLY)
set(dorumi_rc ${CMAKE_CURRENT_LIST_DIR}/dorumi.rc)
target_sources(dorumi PRIVATE ${dorumi_rc})
# The resource compiler finds the files it embeds through the include path, from the top of the
# tree; CMake does not see those reads, so they are named here.
target_include_directories(dorumi PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(${dorumi_rc} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/settings/icons/icon.ico;${CMAKE_CURRENT_LIST_DIR}/dorumi.manifest;${CMAKE_CURRENT_BINARY_DIR}/dorumi_version.h")

# A 64-bit image is large-address aware without being asked (this linker has no switch for it).
target_link_options(dorumi PRIVATE
  -mwindows
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0
  # Together 0x8160: high-entropy addresses, relocatable, no execution of data, terminal-server
  # aware; no control-flow guard.
  -Wl,--high-entropy-va -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware
  # The main thread's stack; the context is built on a thread of its own with a larger one.
  "SHELL:-Xlinker --stack -Xlinker 1048576,4096"
  "SHELL:-Xlinker --heap -Xlinker 1048576,4096")
