# SPDX-License-Identifier: GPL-3.0-or-later
# vt36_add_test(): the one way a test is registered. Every test runs offscreen, with the built-in
# port table off (only a test's own port folder counts) and a time limit.
#
#   vt36_add_test(GTEST <target> [PREFIX <prefix>] [TIMEOUT <s>] [DISCOVERY_TIMEOUT <s>])
#   vt36_add_test(NAME <name> COMMAND <command...> [TIMEOUT <s>] [RUN_SERIAL] [ENV <var=value>...])
include_guard(GLOBAL)
include(GoogleTest)

set(VT36_TEST_TIMEOUT 60 CACHE STRING "Time limit of a test without its own, in seconds")

function(vt36_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "RUN_SERIAL" "NAME;GTEST;PREFIX;TIMEOUT;DISCOVERY_TIMEOUT" "COMMAND;ENV")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vt36_add_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT ${VT36_TEST_TIMEOUT})
    endif()
    # One variable in each of two properties: gtest_discover_tests flattens a list-valued
    # ENVIRONMENT, which silently dropped all but the first variable and the timeout.
    set(props ENVIRONMENT QT_QPA_PLATFORM=offscreen
              ENVIRONMENT_MODIFICATION VT36_PORT_DEFAULTS=set:0
              TIMEOUT ${arg_TIMEOUT})
    # A test's own variables, appended one by one: a list in the property arguments would be split.
    set(mods)
    foreach(var IN LISTS arg_ENV)
        string(FIND "${var}" "=" eq)
        string(SUBSTRING "${var}" 0 ${eq} name)
        math(EXPR after "${eq} + 1")
        string(SUBSTRING "${var}" ${after} -1 value)
        list(APPEND mods "${name}=set:${value}")
    endforeach()
    if(arg_RUN_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()

    if(arg_GTEST AND arg_ENV)
        message(FATAL_ERROR "vt36_add_test: ENV is for NAME/COMMAND tests")
    endif()
    if(arg_GTEST AND NOT arg_NAME AND NOT arg_COMMAND AND CMAKE_CROSSCOMPILING)
        # Cross-built (run through CMAKE_CROSSCOMPILING_EMULATOR, Wine for Windows): one test per
        # program rather than per case, since every start of the emulator costs.
        add_test(NAME ${arg_PREFIX}${arg_GTEST} COMMAND ${arg_GTEST} --gtest_brief=1)
        set_tests_properties(${arg_PREFIX}${arg_GTEST} PROPERTIES ${props})
    elseif(arg_GTEST AND NOT arg_NAME AND NOT arg_COMMAND)
        if(NOT arg_DISCOVERY_TIMEOUT)
            set(arg_DISCOVERY_TIMEOUT 30)
        endif()
        gtest_discover_tests(${arg_GTEST} TEST_PREFIX "${arg_PREFIX}"
                             DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT} PROPERTIES ${props})
    elseif(arg_NAME AND arg_COMMAND AND NOT arg_GTEST)
        add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
        set_tests_properties(${arg_NAME} PROPERTIES ${props})
        if(mods)
            set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${mods})
        endif()
    else()
        message(FATAL_ERROR "vt36_add_test: give either GTEST <target> or NAME <name> COMMAND <command>")
    endif()
endfunction()
