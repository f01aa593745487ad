# Cross build for 64-bit Windows with Debian's MinGW-w64 and tests run under Wine.
#
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# The -posix compilers use winpthreads, which GoogleTest's std::mutex and
# std::thread need; the default "win32" thread model lacks them.
#
# With -DVENDRILL_WINDOWS_QT=<prefix> (the Qt that scripts/windows-qt.sh
# builds) the desktop program and its tests are built as well. That Qt is
# made of DLLs linked against the MinGW runtime DLLs, which its bin folder
# holds too; every program then uses those DLLs, so that one C++ runtime
# serves Qt and the program. Without it the runtime is linked statically and
# only the layers without widgets are built.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VENDRILL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VENDRILL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VENDRILL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VENDRILL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VENDRILL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VENDRILL_WINDOWS_QT)
if(VENDRILL_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VENDRILL_WINDOWS_QT})
  # Qt's tools (moc, uic, rcc) are Debian's, of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host Qt")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake folder of the host Qt")
  set(VENDRILL_BUILD_UI ON CACHE BOOL "Build the Qt desktop program")
  set(VENDRILL_WINE_DLL_PATH "Z:${VENDRILL_WINDOWS_QT}/bin")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
  set(VENDRILL_BUILD_UI OFF CACHE BOOL "Build the Qt desktop program")
  set(VENDRILL_WINE_DLL_PATH "")
endif()

# There is no GoogleTest built for Windows; the tests build Debian's sources.
set(VENDRILL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build with the tests")

# CTest runs every .exe through Wine, in a prefix of the build folder's own;
# the tests' fixture starts and stops its wineserver (tests/windows).
find_program(VENDRILL_WINE_PROGRAM NAMES wine wine64 PATHS /usr/lib/wine REQUIRED)
set(VENDRILL_WINE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh)
set(VENDRILL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the test run")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env VENDRILL_WINE=${VENDRILL_WINE_PROGRAM} WINEPATH=${VENDRILL_WINE_DLL_PATH}
    ${VENDRILL_WINE_SCRIPT} run ${VENDRILL_WINEPREFIX})
