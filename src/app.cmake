# The program: its start-up (a library, so tests can drive each failure path) and the executable.
add_library(dorumi_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(dorumi_startup PUBLIC dorumi_shell_core dorumi_settings dorumi_backend dorumi_page_assets)

if(TARGET dorumi_shell_gtk)
  add_executable(dorumi ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(dorumi PRIVATE dorumi_startup dorumi_shell_gtk)
endif()
