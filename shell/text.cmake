add_library(dorumi_shell_text STATIC ${CMAKE_CURRENT_LIST_DIR}/text.cpp)
target_link_libraries(dorumi_shell_text PUBLIC dorumi_includes)
