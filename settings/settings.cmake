# The program's settings and the context handed to the shell.

# The bridge script is kept as a plain script file and compiled in as a string.
set(dorumi_bridge_js ${CMAKE_CURRENT_LIST_DIR}/bridge.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dorumi_bridge_js})
file(READ ${dorumi_bridge_js} DORUMI_BRIDGE_JS)
string(FIND "${DORUMI_BRIDGE_JS}" ")dorumi_bridge\"" dorumi_bridge_clash)
if(NOT dorumi_bridge_clash EQUAL -1)
  message(FATAL_ERROR "bridge.js contains the raw string's closing delimiter")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/script_bridge.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/script_bridge.cpp @ONLY)

add_library(dorumi_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_options.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/script_bridge.cpp)
target_link_libraries(dorumi_settings PUBLIC dorumi_includes dorumi_shell_access)
if(TARGET dorumi_shell_assets)
  target_link_libraries(dorumi_settings PUBLIC dorumi_shell_assets)
endif()
