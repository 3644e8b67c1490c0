# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threading variant, which std::thread needs). The executables link the C
# and C++ runtimes statically, so they run on a bare Windows without the
# compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MURVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MURVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MURVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MURVO_MINGW_TRIPLE}-windres)
# Resource scripts are UTF-8; without the code page windres reads them as
# the ANSI code page and mangles every non-ASCII string.
set(CMAKE_RC_FLAGS_INIT "-c 65001")

set(CMAKE_FIND_ROOT_PATH /usr/${MURVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and the build's own test steps run Windows executables through Wine,
# in the prefix and settings that tests/windows/wine_session.sh prepares.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine_run.sh")
