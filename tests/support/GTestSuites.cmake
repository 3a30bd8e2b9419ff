# One CTest test per GoogleTest suite, named PREFIX + the suite's name without "Test":
# a few short lines instead of one per case, and a failure's output names the failing case.
# The suites are read from the built executable, so that a new suite cannot be left out; each
# suite, FooTest or Foo, lives in its folder's FooTest.cpp and in no other file, and the listing
# fails otherwise.
#   varnock_add_gtest_suites(TARGET PREFIX [TIMEOUT SECONDS])
# Run as a script (cmake -P) after each build, it writes the CTest file of one executable.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_policy(VERSION 3.16)
    execute_process(COMMAND "${exe}" --gtest_list_tests
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 30)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${exe} --gtest_list_tests failed (${status}):\n${errors}")
    endif()
    # Suite lines start in the first column ("Suite." or "Instance/Suite."); cases are indented.
    string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." heads "\n${listing}")
    set(suites)
    foreach(head IN LISTS heads)
        string(REGEX REPLACE "^\n([A-Za-z0-9_]*/)?([A-Za-z0-9_]+)\\.$" "\\2" suite "${head}")
        list(APPEND suites "${suite}")
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
        message(FATAL_ERROR "${exe} lists no test suite")
    endif()
    file(GLOB sources RELATIVE "${dir}" "${dir}/*.cpp")
    foreach(source IN LISTS sources)
        file(READ "${dir}/${source}" "content_${source}")
    endforeach()
    foreach(suite IN LISTS suites)
        string(REGEX REPLACE "(.)Test$" "\\1" short "${suite}")
        set(home "${short}Test.cpp")
        if(NOT home IN_LIST sources)
            message(FATAL_ERROR "${exe} has the suite ${suite}, but ${dir} has no ${home}")
        endif()
        foreach(source IN LISTS sources)
            if(NOT source STREQUAL home AND
               "${content_${source}}" MATCHES "TEST(_F|_P)?\\(${suite},")
                message(FATAL_ERROR "the suite ${suite} belongs in ${home}, but ${source} has "
                                    "cases of it too")
            endif()
        endforeach()
    endforeach()
    set(text "")
    foreach(suite IN LISTS suites)
        string(REGEX REPLACE "(.)Test$" "\\1" short "${suite}")
        set(name "${prefix}${short}")
        string(APPEND text
            "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*:*/${suite}.*]==])\n"
            "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout})\n")
    endforeach()
    file(WRITE "${out}" "${text}")
    return()
endif()

set(_varnock_gtest_suites_script "${CMAKE_CURRENT_LIST_FILE}")

function(varnock_add_gtest_suites target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 60)
    endif()
    set(tests "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-Dexe=$<TARGET_FILE:${target}>" "-Dprefix=${prefix}"
                "-Dtimeout=${arg_TIMEOUT}" "-Dout=${tests}" "-Ddir=${CMAKE_CURRENT_SOURCE_DIR}"
                -P "${_varnock_gtest_suites_script}"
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
