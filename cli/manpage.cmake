# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DCTL=<vt36ctl> -DHELP2MAN=<help2man> -DOUT=<page> -DEXTRA=<sections.h2m> -P manpage.cmake
# The man page from the program's own texts: --help and --version through help2man, and a COMMANDS
# section with each command's help, the commands taken from the "Commands:" list of --help, and the
# hand-written sections of EXTRA (environment, files, exit status, see also).
execute_process(COMMAND ${CTL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CTL} --help failed")
endif()
string(FIND "${help}" "\nCommands:\n" start)
string(SUBSTRING "${help}" ${start} -1 section)
string(FIND "${section}" "\n\n" end)
string(SUBSTRING "${section}" 0 ${end} section)
string(REGEX MATCHALL "\n  [a-z]+ " names "${section}")
set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    execute_process(COMMAND ${CTL} help ${name} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${CTL} help ${name} failed")
    endif()
    # roff: a backslash is \e, a minus sign \-, and the text keeps its lines as written.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(APPEND include ".SS ${name}\n.nf\n${text}.fi\n")
endforeach()
file(READ ${EXTRA} extra)
file(WRITE ${OUT}.include "${include}${extra}")
execute_process(COMMAND ${HELP2MAN} --no-info --section 1
                        --name "set up, save, restore and watch a VT36 module over Modbus RTU"
                        --include ${OUT}.include --output ${OUT} ${CTL}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()
