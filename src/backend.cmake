add_library(dorumi_backend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeout_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeout_change.cpp)
target_link_libraries(dorumi_backend PUBLIC dorumi_includes dorumi_platform dorumi_shell_args dorumi_shell_text)
