# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time step (see CMakeLists.txt): in a stripped install, remove the .comment section
# (compiler banners) from the three programs. vt36_objcopy and vt36_bindir are set before it.
if(NOT CMAKE_INSTALL_DO_STRIP)
    return()
endif()
foreach(program vt36 vt36ctl vt36-sim)
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vt36_bindir}/${program}")
    if(EXISTS "${file}")
        execute_process(COMMAND "${vt36_objcopy}" --remove-section=.comment "${file}" RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "objcopy --remove-section=.comment failed on ${file}")
        endif()
    endif()
endforeach()
