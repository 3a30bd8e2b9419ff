# Every test program is registered by one rule: a suite lives in its folder's file named after
# it and in no other (the GoogleTest suite FooTest or Foo, and the Qt Test suite "foo", in
# FooTest.cpp), and the build fails otherwise.
#   varnock_add_gtest(TARGET PREFIX [TIMEOUT SECONDS])
#       GoogleTest, by CMake's gtest_discover_tests: a CTest test a case, PREFIX + Suite.Case
#       (relate.RunReportTest.Texts/oneSkipped).
#   varnock_add_qt_suites(TARGET PREFIX [TIMEOUT SECONDS])
#       a Qt Test program of several suites, listed by its main.cpp (PROGRAM --list-suites:
#       "NAME [DISPLAY]" a line): a CTest test a suite, PREFIX + NAME.
#   varnock_add_qt_programs(PREFIX LIBRARY [TIMEOUT SECONDS])
#       every *Test.cpp of the folder a Qt Test program of its own, found, not listed: its test
#       is PREFIX + its name in lower case (EndToEndTest.cpp: e2e.endtoend), run as its line
#       "// Runs under: DISPLAY..." says; under several, a test each, PREFIX + DISPLAY
#       (WaylandSmokeTest.cpp under weston and mutter: wayland.weston, wayland.mutter).
# A DISPLAY is offscreen (the default), own-x (an X server of its own, tests/support/with-xvfb),
# own-bus (offscreen on a session bus of its own) or a compositor that
# tests/support/with-wayland starts (weston, mutter, mutter-nested). Each Qt test has a home of
# its own (tests/support/isolated) and counts as two processors for the browser engine's.
# Run as a script (cmake -P) after each build, it checks the rule and writes the CTest file of
# a Qt Test program of several suites.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_policy(VERSION 3.16)
endif()
set(_varnock_support "${CMAKE_CURRENT_LIST_DIR}")

# How a Qt test runs under `display`: the words before its program, and its properties.
function(_varnock_qt_run out_words out_properties display timeout)
    set(support "${_varnock_support}")
    set(words "${support}/isolated")
    set(properties PROCESSORS 2 TIMEOUT ${timeout})
    # The wrappers that start a display skip, with 77, where they cannot.
    if(display STREQUAL "own-x")
        list(APPEND words "${support}/with-xvfb")
        list(APPEND properties SKIP_RETURN_CODE 77)
    elseif(display MATCHES "^(weston|mutter|mutter-nested)$")
        list(APPEND words "${support}/with-wayland" ${display})
        list(APPEND properties SKIP_RETURN_CODE 77)
    elseif(display STREQUAL "own-bus")
        list(APPEND words dbus-run-session --)
        list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    elseif(display STREQUAL "offscreen")
        list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    else()
        message(FATAL_ERROR "no such display: ${display}")
    endif()
    set(${out_words} "${words}" PARENT_SCOPE)
    set(${out_properties} "${properties}" PARENT_SCOPE)
endfunction()

# Fails unless every suite of ARGN lives in the file of `dir` named after it and in no other;
# `kind` is gtest or qt.
function(_varnock_check_homes kind exe dir)
    file(GLOB sources RELATIVE "${dir}" "${dir}/*.cpp")
    foreach(source IN LISTS sources)
        file(READ "${dir}/${source}" "content_${source}")
    endforeach()
    foreach(suite IN LISTS ARGN)
        if(kind STREQUAL "gtest")
            string(REGEX REPLACE "(.)Test$" "\\1" stem "${suite}")
            set(home "${stem}Test.cpp")
            # A case of the suite.
            set(foreign "TEST(_F|_P)?\\(${suite},")
        else()
            # The file whose name in lower case is the suite's; its class and its maker.
            set(home "")
            foreach(source IN LISTS sources)
                string(TOLOWER "${source}" lower)
                if(lower STREQUAL "${suite}test.cpp")
                    set(home "${source}")
                endif()
            endforeach()
            string(REGEX REPLACE "Test\\.cpp$" "" stem "${home}")
            set(foreign "(class|struct) T${stem}Test[ :{]|T${stem}Test::|Make${stem}Test\\(\\) *{")
        endif()
        if(NOT home OR NOT home IN_LIST sources)
            message(FATAL_ERROR "${exe} has the suite ${suite}, but ${dir} has no file named "
                                "after it (${suite}Test.cpp)")
        endif()
        foreach(source IN LISTS sources)
            if(NOT source STREQUAL home AND "${content_${source}}" MATCHES "${foreign}")
                message(FATAL_ERROR "the suite ${suite} belongs in ${home}, but ${source} has "
                                    "cases of it too")
            endif()
        endforeach()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    set(list_arguments --list-suites)
    if(kind STREQUAL "gtest")
        set(list_arguments --gtest_list_tests)
    endif()
    # Leaks of the libraries' start-up are not this listing's business.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                            "${exe}" ${list_arguments}
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 30)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${exe} ${list_arguments} failed (${status}):\n${errors}")
    endif()
    set(suites)
    set(text "")
    if(kind STREQUAL "gtest")
        # Suite lines start in the first column ("Suite." or "Instance/Suite."); cases are
        # indented.
        string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." heads "\n${listing}")
        foreach(head IN LISTS heads)
            string(REGEX REPLACE "^\n([A-Za-z0-9_]*/)?([A-Za-z0-9_]+)\\.$" "\\2" suite "${head}")
            list(APPEND suites "${suite}")
        endforeach()
        list(REMOVE_DUPLICATES suites)
    else()
        string(REPLACE "\n" ";" lines "${listing}")
        foreach(line IN LISTS lines)
            if(line STREQUAL "")
                continue()
            endif()
            string(REPLACE " " ";" fields "${line}")
            list(APPEND fields offscreen)
            list(GET fields 0 suite)
            list(GET fields 1 display)
            list(APPEND suites "${suite}")
            _varnock_qt_run(words properties "${display}" "${timeout}")
            list(APPEND words "${exe}" "${suite}")
            list(JOIN words "]==] [==[" words)
            list(JOIN properties " " properties)
            string(APPEND text "add_test([==[${prefix}${suite}]==] [==[${words}]==])\n"
                "set_tests_properties([==[${prefix}${suite}]==] PROPERTIES ${properties})\n")
        endforeach()
    endif()
    if(NOT suites)
        message(FATAL_ERROR "${exe} lists no test suite")
    endif()
    _varnock_check_homes("${kind}" "${exe}" "${dir}" ${suites})
    if(NOT kind STREQUAL "gtest")
        file(WRITE "${out}" "${text}")
    endif()
    return()
endif()

set(_varnock_suites_script "${CMAKE_CURRENT_LIST_FILE}")

# After each build of target: the check of the rule, and for a Qt program its CTest file.
function(_varnock_after_build target kind prefix timeout out)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-Dexe=$<TARGET_FILE:${target}>" "-Dkind=${kind}"
                "-Dprefix=${prefix}" "-Dtimeout=${timeout}" "-Dout=${out}"
                "-Ddir=${CMAKE_CURRENT_SOURCE_DIR}" -P "${_varnock_suites_script}"
        VERBATIM)
endfunction()

function(varnock_add_gtest target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 60)
    endif()
    include(GoogleTest)
    # The names gtest lists, without a parameter's bytes: they would change with every build.
    gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 30
        NO_PRETTY_TYPES NO_PRETTY_VALUES PROPERTIES TIMEOUT ${arg_TIMEOUT})
    _varnock_after_build(${target} gtest "${prefix}" ${arg_TIMEOUT} "")
endfunction()

function(varnock_add_qt_suites target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    set(tests "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    _varnock_after_build(${target} qt "${prefix}" ${arg_TIMEOUT} "${tests}")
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

function(varnock_add_qt_programs prefix library)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    file(GLOB sources RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
    foreach(source IN LISTS sources)
        string(REGEX REPLACE "Test\\.cpp$" "" stem "${source}")
        string(TOLOWER "${stem}" name)
        set(target "varnock_${folder}_${name}")
        add_executable(${target} "${source}")
        target_link_libraries(${target} PRIVATE ${library})
        file(STRINGS "${source}" under REGEX "^// Runs under: ")
        list(TRANSFORM under REPLACE "^// Runs under: " "")
        string(REPLACE " " ";" displays "${under}")
        list(LENGTH displays count)
        if(count EQUAL 0)
            set(displays offscreen)
        endif()
        foreach(display IN LISTS displays)
            set(test "${prefix}${name}")
            if(count GREATER 1)
                set(test "${prefix}${display}")
            endif()
            _varnock_qt_run(words properties "${display}" "${arg_TIMEOUT}")
            add_test(NAME "${test}" COMMAND ${words} $<TARGET_FILE:${target}>)
            set_tests_properties("${test}" PROPERTIES ${properties})
        endforeach()
    endforeach()
endfunction()
