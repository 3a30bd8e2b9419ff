# One CTest test per Qt Test suite, named PREFIX + the suite's name: each in a home of its own
# (tests/support/isolated), offscreen or under an X server of its own (tests/support/with-xvfb,
# which skips without Xvfb), or offscreen on a session bus of its own (dbus-run-session), counted as two processors for the browser engine's processes.
# The suites are read from the built program (PROGRAM --list-suites), so that the list in its
# main.cpp is the only one; each suite lives in its folder's file named after it (the suite
# "busy" in BusyTest.cpp), and the list fails otherwise.
#   varnock_add_qt_suites(TARGET PREFIX [TIMEOUT SECONDS])
# Run as a script (cmake -P) after each build, it writes the CTest file of one program.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_policy(VERSION 3.16)
    # Leaks of the libraries' start-up are not this listing's business.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                            "${exe}" --list-suites
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 30)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${exe} --list-suites failed (${status}):\n${errors}")
    endif()
    file(GLOB sources RELATIVE "${dir}" "${dir}/*Test.cpp")
    set(files)
    foreach(source IN LISTS sources)
        string(TOLOWER "${source}" lower)
        string(REGEX REPLACE "test\\.cpp$" "" lower "${lower}")
        list(APPEND files "${lower}")
    endforeach()
    string(REPLACE "\n" ";" lines "${listing}")
    set(text "")
    set(count 0)
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            continue()
        endif()
        string(REPLACE " " ";" fields "${line}")
        list(GET fields 0 suite)
        list(LENGTH fields length)
        set(display "offscreen")
        if(length GREATER 1)
            list(GET fields 1 display)
        endif()
        if(NOT suite IN_LIST files)
            message(FATAL_ERROR "${exe} has the suite ${suite}, but ${dir} has no file named "
                                "after it (${suite}Test.cpp in any case)")
        endif()
        set(name "${prefix}${suite}")
        if(display STREQUAL "own-x")
            string(APPEND text
                "add_test([==[${name}]==] [==[${isolated}]==] [==[${withXvfb}]==] [==[${exe}]==] "
                "[==[${suite}]==])\n"
                "set_tests_properties([==[${name}]==] PROPERTIES SKIP_RETURN_CODE 77 "
                "PROCESSORS 2 TIMEOUT ${timeout})\n")
        elseif(display STREQUAL "own-bus")
            string(APPEND text
                "add_test([==[${name}]==] [==[${isolated}]==] dbus-run-session -- "
                "[==[${exe}]==] [==[${suite}]==])\n"
                "set_tests_properties([==[${name}]==] PROPERTIES "
                "ENVIRONMENT QT_QPA_PLATFORM=offscreen PROCESSORS 2 TIMEOUT ${timeout})\n")
        else()
            string(APPEND text
                "add_test([==[${name}]==] [==[${isolated}]==] [==[${exe}]==] [==[${suite}]==])\n"
                "set_tests_properties([==[${name}]==] PROPERTIES "
                "ENVIRONMENT QT_QPA_PLATFORM=offscreen PROCESSORS 2 TIMEOUT ${timeout})\n")
        endif()
        math(EXPR count "${count} + 1")
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "${exe} lists no test suite")
    endif()
    file(WRITE "${out}" "${text}")
    return()
endif()

set(_varnock_qt_suites_script "${CMAKE_CURRENT_LIST_FILE}")
set(_varnock_qt_suites_support "${CMAKE_CURRENT_LIST_DIR}")

function(varnock_add_qt_suites target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    set(tests "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-Dexe=$<TARGET_FILE:${target}>" "-Dprefix=${prefix}"
                "-Dtimeout=${arg_TIMEOUT}" "-Dout=${tests}" "-Ddir=${CMAKE_CURRENT_SOURCE_DIR}"
                "-Disolated=${_varnock_qt_suites_support}/isolated"
                "-DwithXvfb=${_varnock_qt_suites_support}/with-xvfb"
                -P "${_varnock_qt_suites_script}"
        BYPRODUCTS "${tests}"
        VERBATIM)
    # Until the first build there is nothing to list: say so rather than run nothing.
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
    file(WRITE "${include}"
        "if(EXISTS [==[${tests}]==])\n"
        "    include([==[${tests}]==])\n"
        "else()\n"
        "    add_test([==[${prefix}NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
