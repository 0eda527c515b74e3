# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzzing entry points as a library, shared by fuzz/ (libFuzzer executables) and
# tests/reliability/ (replay of the kept inputs under the normal build).
if(NOT TARGET vt36_fuzzharness)
    set(_vt36_harness ${CMAKE_CURRENT_LIST_DIR})
    add_library(vt36_fuzzharness STATIC
        ${_vt36_harness}/harness.h
        ${_vt36_harness}/hexharness.cpp
        ${_vt36_harness}/replyharness.cpp
        ${_vt36_harness}/simharness.cpp
        ${_vt36_harness}/numbersharness.cpp
        ${_vt36_harness}/urlharness.cpp
        ${_vt36_harness}/backupharness.cpp)
    target_link_libraries(vt36_fuzzharness PUBLIC vt36_cli vt36_device vt36_serial_fake vt36_simlib vt36_modbus Qt6::Core)
endif()
