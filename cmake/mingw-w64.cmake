# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model), so that the
# logic and its tests can be run under Wine. Use with -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENTRACE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENTRACE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENTRACE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENTRACE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMENTRACE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime (libgcc, libstdc++, winpthread), so the executables run under Wine without
# any DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows executables through Wine.
find_program(LUMENTRACE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(LUMENTRACE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMENTRACE_WINE})
endif()
