# skingen_image(OUTPUT <png> FRAME <WxH> FRAMES <COLOUR:MARK,...> [BACKGROUND <RRGGBB>] [VERTICAL])
# Generates one skin image at build time; the output can be listed as a source so that targets
# that embed it are rebuilt when it changes.
# Cached, so that the function works from any folder that calls it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SKINGEN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(SKINGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/skingen.py CACHE INTERNAL "")

function(skingen_image)
    cmake_parse_arguments(arg "VERTICAL" "OUTPUT;FRAME;FRAMES;BACKGROUND" "" ${ARGN})
    if(NOT arg_BACKGROUND)
        set(arg_BACKGROUND 000000)
    endif()
    set(extra)
    if(arg_VERTICAL)
        set(extra --vertical)
    endif()
    get_filename_component(dir ${arg_OUTPUT} DIRECTORY)
    add_custom_command(
        OUTPUT ${arg_OUTPUT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${SKINGEN_PYTHON} ${SKINGEN_SCRIPT} --out ${arg_OUTPUT} --frame ${arg_FRAME}
                --background ${arg_BACKGROUND} --frames ${arg_FRAMES} ${extra}
        DEPENDS ${SKINGEN_SCRIPT}
        COMMENT "skingen: ${arg_OUTPUT}"
        VERBATIM)
endfunction()
