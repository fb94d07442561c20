# The page storage and the app scheme's lookup: plain C++ over Brotli's decoder.
# A cross build without a pkg-config entry for the decoder may define dorumi_brotlidec itself.
if(NOT TARGET dorumi_brotlidec)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(dorumi_brotlidec INTERFACE)
  target_link_libraries(dorumi_brotlidec INTERFACE PkgConfig::BROTLIDEC)
endif()

add_library(dorumi_shell_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheme.cpp)
target_link_libraries(dorumi_shell_assets PUBLIC dorumi_includes PRIVATE dorumi_brotlidec dorumi_shell_text)
