# SPDX-License-Identifier: GPL-3.0-or-later
# Windows (x86-64) from Linux with Debian's MinGW-w64, POSIX threads flavour (std::thread needs it).
# Used for the Windows Qt (scripts/windows-qt.sh) and for the project against it
# (scripts/windows-build.sh): pass -DVT36_WINQT=<that Qt's prefix> for the project.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vt36_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vt36_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vt36_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${vt36_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${vt36_mingw})
if(VT36_WINQT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VT36_WINQT})
    list(APPEND CMAKE_PREFIX_PATH ${VT36_WINQT})
endif()
# Programs (moc, rcc, lrelease...) run here; libraries and headers come from the Windows side only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's tools are Debian's own Linux build of the same Qt version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
# Keep the variables when CMake re-reads this file for its try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VT36_WINQT)
# GCC 12's -Wrestrict misreads libstdc++'s own string insert at -O2 (GCC bug 105329), in code
# that is fine; with warnings as errors it would stop the build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
