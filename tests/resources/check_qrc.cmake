# Checks varnock.qrc serves :/icons/varnock-<size>.png for every size, each a PNG of that size.
# -DQRC=... -DSIZES=16,24,...
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
read_sizes()
require_program(xmllint xmllint libxml2-utils)

run(ignored "${xmllint}" --noout "${QRC}")
get_filename_component(qrc_dir "${QRC}" DIRECTORY)

foreach(size IN LISTS sizes)
    set(name "varnock-${size}.png")
    run(path "${xmllint}" --xpath
        "string(/RCC/qresource[@prefix='/icons']/file[@alias='${name}' or (not(@alias) and text()='${name}')])"
        "${QRC}")
    string(STRIP "${path}" path)
    if(path STREQUAL "")
        message(FATAL_ERROR ":/icons/${name} is not in ${QRC}")
    endif()
    set(file "${qrc_dir}/${path}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR ":/icons/${name} points at a missing file: ${file}")
    endif()
    # PNG signature, then the IHDR chunk: width and height as 32-bit big-endian at offset 16.
    file(READ "${file}" head LIMIT 24 HEX)
    string(SUBSTRING "${head}" 0 16 signature)
    string(SUBSTRING "${head}" 24 8 chunk)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT chunk STREQUAL "49484452")
        message(FATAL_ERROR "${file} is not a PNG")
    endif()
    string(SUBSTRING "${head}" 32 8 width_hex)
    string(SUBSTRING "${head}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "${file} is ${width}x${height}, expected ${size}x${size}")
    endif()
endforeach()
