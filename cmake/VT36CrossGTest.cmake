# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for a cross build (Windows with MinGW-w64): Debian ships it only as Linux libraries
# and as source, so the source (googletest's package, /usr/src/googletest) is built here with the
# cross compiler. Sets GTest_FOUND and the GTest:: targets find_package(GTest) would give.
include_guard(GLOBAL)
set(VT36_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, for cross builds")
if(NOT EXISTS ${VT36_GTEST_SOURCE}/CMakeLists.txt)
    set(GTest_FOUND OFF)
    return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Static, so that no gtest DLL has to sit beside every test program.
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${VT36_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
    endif()
endforeach()
set(GTest_FOUND ON)
