# Helpers every module uses to declare tests, fuzzers, benchmarks and installed binaries, so that each
# build (windows, host, bench) builds and registers only what it can run, and scripts/main.sh builds
# only what it installs.

# What cmake --install takes: scripts/main.sh builds this target alone, not the tests.
add_custom_target(vq_install_set)

# vq_install(<target>... DESTINATION <dir>)
# Installs each target's binary (program, DLL or plug-in module) into <dir> of the install tree and has
# vq_install_set build it. Every binary the install tree holds goes through here, so that the install
# works from a build of vq_install_set alone.
function(vq_install)
    cmake_parse_arguments(arg "" "DESTINATION" "" ${ARGN})
    foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
        install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${arg_DESTINATION})
    endforeach()
    add_dependencies(vq_install_set ${arg_UNPARSED_ARGUMENTS})
endfunction()

# vq_use_test_pch(<target>)
# GoogleTest's header, which nearly every test source includes and which takes longer to parse than
# most test sources take to compile, precompiled once per build tree by vq_test_pch and reused by
# every test executable. The tests' flags are those of this project's directories, which add no
# options of their own, so the one header fits them all (a test's own definitions do not touch it).
# Clang only: gcc 12 does not keep the standard library's warning pragmas in a precompiled header, and
# -Warray-bounds then fails tests that build cleanly without it.
function(vq_use_test_pch target)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    if(NOT TARGET vq_test_pch)
        set(source ${CMAKE_BINARY_DIR}/vq_test_pch.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the tests' precompiled header.\n")
        add_library(vq_test_pch STATIC ${source})
        target_link_libraries(vq_test_pch PRIVATE GTest::gmock)
        target_precompile_headers(vq_test_pch PRIVATE <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} REUSE_FROM vq_test_pch)
endfunction()

# vq_add_test(NAME n SOURCES ... [LIBRARIES ...] [TIMEOUT s] [WORKING_DIRECTORY d] [ENVIRONMENT k=v ...]
#              [RESOURCE_LOCK lock ...] [PER_SUITE [DESKTOP_SUITES suite ...]])
# One GoogleTest executable and one ctest entry for all of its cases: a Wine process start
# costs about 70 ms, so per-case entries would dominate the run. PER_SUITE makes one entry per test
# suite instead (n.Suite, see vq_test_suites), each with its own TIMEOUT, for executables whose suites
# take seconds each: a slow suite then fails alone and the suites spread over the processors; the
# DESKTOP_SUITES also hold vq_desktop (they take the activation or the foreground of the shared display).
function(vq_add_test)
    cmake_parse_arguments(arg "PER_SUITE" "NAME;TIMEOUT;WORKING_DIRECTORY"
                          "SOURCES;LIBRARIES;ENVIRONMENT;RESOURCE_LOCK;DESKTOP_SUITES" ${ARGN})
    if(VQ_BENCH)
        return()
    endif()
    add_executable(${arg_NAME} ${arg_SOURCES})
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES} GTest::gmock GTest::gtest_main)
    vq_use_test_pch(${arg_NAME})
    # Compiled in batches of a few sources: the batch parses GoogleTest's and the code's headers and
    # emits their inline functions once. A source whose own names would clash with another's in
    # its batch is marked SKIP_UNITY_BUILD_INCLUSION where the test is declared.
    # gcc takes every test fixture in an anonymous namespace for a header's type once its file is
    # included in a batch; each such file is still the only one that defines it.
    set_target_properties(${arg_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${arg_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(entries ${arg_NAME})
    if(arg_PER_SUITE)
        vq_test_suites(suites ${arg_SOURCES})
        set(entries "")
        foreach(suite IN LISTS suites)
            add_test(NAME ${arg_NAME}.${suite} COMMAND ${arg_NAME} --gtest_filter=${suite}.*:*/${suite}.*
                     WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
            list(APPEND entries ${arg_NAME}.${suite})
            set(locks ${arg_RESOURCE_LOCK})
            if(suite IN_LIST arg_DESKTOP_SUITES)
                list(APPEND locks vq_desktop)
            endif()
            if(locks)
                set_tests_properties(${arg_NAME}.${suite} PROPERTIES RESOURCE_LOCK "${locks}")
            endif()
        endforeach()
        foreach(suite IN LISTS arg_DESKTOP_SUITES)
            if(NOT suite IN_LIST suites)
                message(FATAL_ERROR "${arg_NAME}: no test suite ${suite}")
            endif()
        endforeach()
    else()
        add_test(NAME ${arg_NAME} COMMAND ${arg_NAME} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
        if(arg_RESOURCE_LOCK)
            set_tests_properties(${arg_NAME} PROPERTIES RESOURCE_LOCK "${arg_RESOURCE_LOCK}")
        endif()
    endif()
    set_tests_properties(${entries} PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS unit)
    if(arg_ENVIRONMENT)
        set_tests_properties(${entries} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
endfunction()

# vq_test_suites(<variable> source ...)
# The GoogleTest suites that the sources define, from their TEST, TEST_F and TEST_P lines, in order
# and each once; read at configure time (no test program runs), and read again when a source changes.
# A parameterised suite is found under any instantiation's prefix (Prefix/Suite) by its entry's filter.
function(vq_test_suites variable)
    set(suites "")
    foreach(source IN LISTS ARGN)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        file(STRINGS ${path} lines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*[A-Za-z_0-9]+[ \t]*,")
        foreach(line IN LISTS lines)
            if(line MATCHES "^[ \t]*TYPED_TEST")
                message(FATAL_ERROR "${path}: typed tests have suite names of their own; list them by hand")
            endif()
            string(REGEX REPLACE "^[ \t]*TEST(_F|_P)?\\([ \t]*([A-Za-z_0-9]+).*" "\\2" suite "${line}")
            list(APPEND suites ${suite})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(${variable} ${suites} PARENT_SCOPE)
endfunction()

# vq_add_fuzzer(NAME n SOURCES ... [LIBRARIES ...] [SECONDS s] [SEEDS dir])
# A libFuzzer target that ctest runs for a bounded time; new inputs go to the build tree,
# the seed folder in the source tree is only read.
function(vq_add_fuzzer)
    cmake_parse_arguments(arg "" "NAME;SECONDS;SEEDS" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT VQ_HOST)
        return()
    endif()
    if(NOT arg_SECONDS)
        set(arg_SECONDS 20)
    endif()
    add_executable(${arg_NAME} ${arg_SOURCES})
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES})
    target_compile_options(${arg_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${arg_NAME} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(dirs ${corpus})
    if(arg_SEEDS)
        list(APPEND dirs ${arg_SEEDS})
    endif()
    add_test(NAME ${arg_NAME}
             COMMAND ${arg_NAME} -max_total_time=${arg_SECONDS} -timeout=10 -rss_limit_mb=4096
                     -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}- ${dirs})
    math(EXPR limit "${arg_SECONDS} * 3 + 60")
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${limit} LABELS fuzz)
endfunction()

# vq_add_benchmark(NAME n SOURCES ... [LIBRARIES ...])
# Google Benchmark in the optimised, unsanitised bench build; ctest runs it briefly so that
# CI shows the figures without spending minutes on them.
function(vq_add_benchmark)
    cmake_parse_arguments(arg "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT VQ_BENCH)
        return()
    endif()
    add_executable(${arg_NAME} ${arg_SOURCES})
    set_target_properties(${arg_NAME} PROPERTIES EXCLUDE_FROM_ALL FALSE)
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES} benchmark::benchmark)
    add_test(NAME ${arg_NAME} COMMAND ${arg_NAME} --benchmark_min_time=0.2)
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT 300 LABELS bench RUN_SERIAL TRUE)
endfunction()

# vq_version_resource(<target> DESCRIPTION <text> [PLUGIN])
# The binary's VERSIONINFO (windows build), from common/include/halvex/Version.h: a resource script in
# the build tree names the file and includes halvex/VersionInfo.rc. PLUGIN gives the file the plug-ins'
# own version.
function(vq_version_resource target)
    cmake_parse_arguments(arg "PLUGIN" "DESCRIPTION" "" ${ARGN})
    if(NOT VQ_WINDOWS)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    set(file_type VFT_DLL)
    if(type STREQUAL "EXECUTABLE")
        set(file_type VFT_APP)
    endif()
    set(text "#define HALVEX_FILE_DESCRIPTION \"${arg_DESCRIPTION}\"\n")
    string(APPEND text "#define HALVEX_INTERNAL_NAME \"$<TARGET_FILE_BASE_NAME:${target}>\"\n")
    string(APPEND text "#define HALVEX_ORIGINAL_FILENAME \"$<TARGET_FILE_NAME:${target}>\"\n")
    string(APPEND text "#define HALVEX_FILE_TYPE ${file_type}\n")
    if(arg_PLUGIN)
        string(APPEND text "#define HALVEX_FILE_VERSION HALVEX_PLUGIN_VERSION\n")
        string(APPEND text "#define HALVEX_FILE_VERSION_TEXT HALVEX_PLUGIN_VERSION_TEXT\n")
    endif()
    string(APPEND text "#include <halvex/VersionInfo.rc>\n")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    file(GENERATE OUTPUT ${script} CONTENT "${text}")
    target_sources(${target} PRIVATE ${script})
    target_link_libraries(${target} PRIVATE vq_common)
endfunction()
