# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD=<build dir> -P install_check.cmake: installs into a temporary prefix and checks that
# vt36ctl and its man page are there, the page made from the program's own help.
set(prefix ${BUILD}/cli-install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
if(NOT EXISTS ${prefix}/bin/vt36ctl)
    message(FATAL_ERROR "vt36ctl was not installed")
endif()
# Installed gzipped, as Debian wants man pages.
execute_process(COMMAND gzip -dc ${prefix}/share/man/man1/vt36ctl.1.gz OUTPUT_VARIABLE page RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no gzipped man page of vt36ctl: ${rc}")
endif()
foreach(text "restore FILE" "Exit status" "\\-\\-address" ".SS watch" "\\-\\-dry\\-run")
    string(FIND "${page}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the man page lacks '${text}'")
    endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
