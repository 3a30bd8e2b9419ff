# Varnock's window icon (all platforms) and Windows resources (version info, .exe icon, manifest).
# app/CMakeLists.txt includes this after qt_add_executable(varnock ...) and calls
#     varnock_add_resources(varnock)
# tests/resources includes it too and compiles the same configured .rc with a cross windres.

# Writes varnock.rc into the caller's binary dir and returns its path in out_var.
# The icon and manifest are named by absolute path: the configured .rc lives in the build tree,
# away from them, and a relative name would hang on the compiler's working directory.
function(varnock_configure_rc out_var)
    set(dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    if(NOT DEFINED Varnock_VERSION_MAJOR)
        message(FATAL_ERROR "varnock_configure_rc: project(Varnock VERSION ...) has not been declared")
    endif()
    set(parts)
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(value "${Varnock_VERSION_${part}}")
        if(value STREQUAL "")
            set(value 0)
        endif()
        list(APPEND parts "${value}")
    endforeach()
    list(JOIN parts "," VARNOCK_RC_VERSION_COMMAS)
    list(JOIN parts "." VARNOCK_RC_VERSION)
    set(VARNOCK_RC_ICON "${dir}/icons/varnock.ico")
    set(VARNOCK_RC_MANIFEST "${dir}/varnock.manifest")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/varnock.rc")
    configure_file("${dir}/varnock.rc.in" "${rc}" @ONLY)
    # The resource compiler does not report these as dependencies.
    set_property(SOURCE "${rc}" APPEND PROPERTY OBJECT_DEPENDS "${VARNOCK_RC_ICON}" "${VARNOCK_RC_MANIFEST}")
    set(${out_var} "${rc}" PARENT_SCOPE)
endfunction()

function(varnock_add_resources target)
    if(NOT TARGET "${target}")
        message(FATAL_ERROR "varnock_add_resources: ${target} is not a target")
    endif()
    set(dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")

    # The .qrc is compiled with qt6_add_resources (rcc run by an explicit rule), not added to the
    # sources for AUTORCC: it then works the same whether CMAKE_AUTORCC is ON or OFF, and the
    # generated qrc_varnock.cpp registers :/icons/... from a static initializer in the executable.
    if(NOT COMMAND qt6_add_resources)
        message(FATAL_ERROR "varnock_add_resources: find_package(Qt6 ...) must come first")
    endif()
    qt6_add_resources(varnock_qrc_sources "${dir}/varnock.qrc")
    target_sources("${target}" PRIVATE ${varnock_qrc_sources})

    if(WIN32)
        # MSVC and MinGW enable RC themselves; without it the .rc would be dropped silently.
        if(NOT CMAKE_RC_COMPILER)
            message(FATAL_ERROR "varnock_add_resources: no resource compiler (enable_language(RC))")
        endif()
        varnock_configure_rc(rc)
        target_sources("${target}" PRIVATE "${rc}")
        if(MSVC)
            # The .rc already embeds the manifest as resource 1; a linker-made one would collide
            # with it (CVT1100 duplicate resource).
            target_link_options("${target}" PRIVATE /MANIFEST:NO)
        endif()
        # MinGW: ld drops its language-neutral default-manifest.o in favour of ours.
    endif()
endfunction()
