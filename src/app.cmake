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

# dist/ is the folder a user copies: the program and the system web view's loader beside it, the
# only folder the loader is taken from. Nothing of the tests' goes there: a stand-in powercfg.exe
# beside the program would be found before the system's. The program shipped carries no symbols;
# the linked one keeps them in symbols/, for the executable check and for debuggers.
if(WIN32 AND TARGET dorumi)
  set_target_properties(dorumi PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
  add_custom_command(TARGET dorumi POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dorumi> ${CMAKE_BINARY_DIR}/symbols/
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:dorumi>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DORUMI_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:dorumi>)
endif()
