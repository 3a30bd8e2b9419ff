# Run by CPack on its staged install: removes the .comment section from the programs.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND objcopy --remove-section=.comment "${program}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT programs)
    message(FATAL_ERROR "strip-comments: no programs under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
