# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, whose
# C++ library has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and the prefixes named in
# CMAKE_PREFIX_PATH (the cross-built dependencies), never from the build machine; programs
# (code generators, Qt's host tools) come from the build machine. MAVO_WIN_DEPS lists the
# dependency prefixes.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
if(NOT MAVO_WIN_DEPS AND DEFINED ENV{MAVO_WIN_DEPS})
    set(MAVO_WIN_DEPS "$ENV{MAVO_WIN_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MAVO_WIN_DEPS)
list(APPEND CMAKE_FIND_ROOT_PATH ${MAVO_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes are linked statically into every binary, so that a library needs no
# mingw DLL beside it inside the simulator's process.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Tests built for Windows run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
