# vt36_add_test(): the one way a test is registered. Every test runs offscreen, with the built-in
# port table off (only a test's own port folder counts) and a time limit.
#
#   vt36_add_test(GTEST <target> [PREFIX <prefix>] [TIMEOUT <s>] [DISCOVERY_TIMEOUT <s>])
#   vt36_add_test(NAME <name> COMMAND <command...> [TIMEOUT <s>] [RUN_SERIAL])
include_guard(GLOBAL)
include(GoogleTest)

set(VT36_TEST_TIMEOUT 60 CACHE STRING "Time limit of a test without its own, in seconds")

function(vt36_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "RUN_SERIAL" "NAME;GTEST;PREFIX;TIMEOUT;DISCOVERY_TIMEOUT" "COMMAND")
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
    if(arg_RUN_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()

    if(arg_GTEST AND NOT arg_NAME AND NOT arg_COMMAND)
        if(NOT arg_DISCOVERY_TIMEOUT)
            set(arg_DISCOVERY_TIMEOUT 30)
        endif()
        gtest_discover_tests(${arg_GTEST} TEST_PREFIX "${arg_PREFIX}"
                             DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT} PROPERTIES ${props})
    elseif(arg_NAME AND arg_COMMAND AND NOT arg_GTEST)
        add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
        set_tests_properties(${arg_NAME} PROPERTIES ${props})
    else()
        message(FATAL_ERROR "vt36_add_test: give either GTEST <target> or NAME <name> COMMAND <command>")
    endif()
endfunction()
