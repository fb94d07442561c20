add_library(dorumi_shell_args STATIC ${CMAKE_CURRENT_LIST_DIR}/args.cpp)
target_link_libraries(dorumi_shell_args PUBLIC dorumi_includes)
