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

# skingen_panel_bitmaps(<dir>): every bitmap of the front panels as BMP files in <dir>, and beside
# them panels_bitmaps.rc (one "<id> BITMAP" line per bitmap) and PanelBitmaps.h (the resource ids). Defines the target
# skingen_panel_bitmaps and sets SKINGEN_PANEL_FILES in the caller's scope (everything written,
# for OBJECT_DEPENDS of the resource scripts that include the fragment).
set(SKINGEN_PANELS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/panelskins.py CACHE INTERNAL "")

function(skingen_panel_bitmaps dir)
    execute_process(COMMAND ${SKINGEN_PYTHON} ${SKINGEN_PANELS_SCRIPT} --list
                    OUTPUT_VARIABLE names RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "panelskins.py --list failed")
    endif()
    string(REPLACE "\n" ";" names "${names}")
    list(TRANSFORM names PREPEND ${dir}/)
    set(outputs ${dir}/panels_bitmaps.rc ${dir}/PanelBitmaps.h ${names})
    get_filename_component(tool_dir ${SKINGEN_PANELS_SCRIPT} DIRECTORY)
    set(scripts ${SKINGEN_PANELS_SCRIPT} ${tool_dir}/panels.py ${tool_dir}/raster.py ${tool_dir}/encoders.py)
    # The file list comes from the catalogue, so a change of it must configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scripts})
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${SKINGEN_PYTHON} ${SKINGEN_PANELS_SCRIPT} --out-dir ${dir} --rc ${dir}/panels_bitmaps.rc
                --header ${dir}/PanelBitmaps.h
        DEPENDS ${scripts}
        COMMENT "skingen: front-panel bitmaps"
        VERBATIM)
    add_custom_target(skingen_panel_bitmaps DEPENDS ${outputs})
    set(SKINGEN_PANEL_FILES ${outputs} PARENT_SCOPE)
endfunction()
