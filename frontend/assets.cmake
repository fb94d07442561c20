# Every file of this folder but the build's own is compressed into the program when it is built.
set(DORUMI_HOST_EMBED "" CACHE FILEPATH "dorumi-embed built for the build machine, for a cross build")

set(page_excluded CMakeLists.txt assets.cmake)
file(GLOB_RECURSE page_files CONFIGURE_DEPENDS LIST_DIRECTORIES false
  RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
list(REMOVE_ITEM page_files ${page_excluded})
list(TRANSFORM page_files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

if(DORUMI_HOST_EMBED)
  set(page_embed ${DORUMI_HOST_EMBED})
else()
  set(page_embed dorumi-embed)  # the target in tools/embed
endif()
set(page_excluded_args ${page_excluded})
list(TRANSFORM page_excluded_args PREPEND "--exclude;")

set(page_table_source ${CMAKE_CURRENT_BINARY_DIR}/page_asset_table.cpp)
add_custom_command(
  OUTPUT ${page_table_source}
  COMMAND ${page_embed} ${page_excluded_args} ${CMAKE_CURRENT_SOURCE_DIR} ${page_table_source}
  DEPENDS ${page_embed} ${page_files}
  COMMENT "Compressing the page files"
  VERBATIM)

add_library(dorumi_page_assets STATIC ${page_table_source})
target_link_libraries(dorumi_page_assets PUBLIC dorumi_includes)
