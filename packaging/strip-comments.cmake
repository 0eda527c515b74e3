# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time step (see CMakeLists.txt): in a stripped install, remove the .comment section
# (compiler banners) from the three programs and the network module. vt36_objcopy, vt36_bindir and
# vt36_moduledir are set before it.
if(NOT CMAKE_INSTALL_DO_STRIP)
    return()
endif()
set(vt36_stripped)
foreach(program vt36 vt36ctl vt36-sim)
    list(APPEND vt36_stripped "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vt36_bindir}/${program}")
endforeach()
# vt36ctl's network module too.
file(GLOB vt36_modules "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vt36_moduledir}/*")
list(APPEND vt36_stripped ${vt36_modules})
foreach(file IN LISTS vt36_stripped)
    if(EXISTS "${file}")
        execute_process(COMMAND "${vt36_objcopy}" --remove-section=.comment "${file}" RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "objcopy --remove-section=.comment failed on ${file}")
        endif()
    endif()
endforeach()
