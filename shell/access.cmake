# The access authority and its gate: plain C++, no toolkit.
add_library(dorumi_shell_access STATIC ${CMAKE_CURRENT_LIST_DIR}/access.cpp)
target_link_libraries(dorumi_shell_access PUBLIC dorumi_includes)
