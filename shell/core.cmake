# The portable core of the shell: the builder, the dispatch of page calls and the page-side call
# script. No window toolkit here.
add_library(dorumi_shell_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recovery.cpp)
target_link_libraries(dorumi_shell_core PUBLIC dorumi_includes dorumi_platform dorumi_shell_access)
