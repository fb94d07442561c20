# The program: its start-up (a library, so tests can drive each failure path) and the executable.
add_library(dorumi_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(dorumi_startup PUBLIC dorumi_shell_core dorumi_settings dorumi_backend dorumi_page_assets)

# The shell for this platform: GTK and WebKitGTK, or the Windows one.
if(TARGET dorumi_shell_gtk)
  set(dorumi_shell_platform dorumi_shell_gtk)
elseif(TARGET dorumi_shell_win32)
  set(dorumi_shell_platform dorumi_shell_win32)
endif()
if(dorumi_shell_platform)
  add_executable(dorumi ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(dorumi PRIVATE dorumi_startup ${dorumi_shell_platform})
endif()

if(WIN32)
  include(${CMAKE_SOURCE_DIR}/settings/windows/windows.cmake)
endif()

# The system web view's loader goes beside the program, the only folder it is loaded from.
if(WIN32 AND TARGET dorumi)
  add_custom_command(TARGET dorumi POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DORUMI_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:dorumi>)
endif()
