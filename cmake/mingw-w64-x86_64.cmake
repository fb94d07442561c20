# Cross build for 64-bit Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DORUMI_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model, because the win32 one of this compiler version has no std::thread.
find_program(CMAKE_C_COMPILER NAMES ${DORUMI_MINGW_TRIPLE}-gcc-posix ${DORUMI_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${DORUMI_MINGW_TRIPLE}-g++-posix ${DORUMI_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${DORUMI_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${DORUMI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing may need a DLL beside the program: the runtimes go into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and test discovery run the programs through Wine; the caller sets WINEPREFIX.
find_program(DORUMI_WINE NAMES wine64 wine)
if(DORUMI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DORUMI_WINE})
endif()
