# Helpers shared by the check_*.cmake scripts (run with cmake -P).

# Finds a program or fails: these checks must not pass quietly on a machine without their tools.
function(require_program var name package)
    find_program(found NAMES "${name}" NO_CACHE)
    if(NOT found)
        message(FATAL_ERROR "${name} not found: install the Debian package ${package} (scripts/setup does)")
    endif()
    set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Runs a command, fails with its output if it exits non-zero, and returns its stdout.
function(run out_var)
    execute_process(COMMAND ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " cmd)
        message(FATAL_ERROR "failed (${result}): ${cmd}\n${out}${err}")
    endif()
    set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Fails unless text contains the literal needle.
function(expect_contains text needle what)
    string(FIND "${text}" "${needle}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${what}: expected to find\n  ${needle}")
    endif()
endfunction()

function(expect_equal actual expected what)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${what}: expected '${expected}', got '${actual}'")
    endif()
endfunction()

# SIZES arrives comma-separated.
macro(read_sizes)
    string(REPLACE "," ";" sizes "${SIZES}")
    list(LENGTH sizes size_count)
endmacro()
