# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread):
#   cmake --preset windows
# Programs built here run under Wine: CMAKE_CROSSCOMPILING_EMULATOR lets ctest and GoogleTest's
# test discovery start them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVORNIS_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${KELVORNIS_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${KELVORNIS_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KELVORNIS_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_STRIP NAMES ${KELVORNIS_MINGW_TRIPLE}-strip)

# Libraries and headers of the target (zlib) only from the mingw-w64 tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORNIS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KELVORNIS_WINE NAMES wine)
if(KELVORNIS_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORNIS_WINE})
endif()
