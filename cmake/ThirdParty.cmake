# Dependencies from Debian, built with whichever compiler this build uses.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
if(NOT VQ_BENCH)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
endif()

if(VQ_BENCH)
    find_package(benchmark REQUIRED)
endif()

# nlohmann-json is header-only; the cross build must not see the rest of /usr/include, so both
# builds take a copy of its headers in the build tree. Target: vq_json.
set(json_headers /usr/include/nlohmann)
if(NOT EXISTS ${json_headers}/json.hpp)
    message(FATAL_ERROR "nlohmann-json missing: run scripts/setup.sh first")
endif()
file(COPY ${json_headers} DESTINATION ${CMAKE_BINARY_DIR}/third_party/json/include)
add_library(vq_json INTERFACE)
target_include_directories(vq_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/json/include)

set(VQ_VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
    CACHE PATH "VST 3 SDK subset shipped by Debian's juce-modules-source-data")

# libpng is not packaged for mingw: build Debian's source (fetched by scripts/setup.sh) as a
# static library against the packaged static zlib, once per build tree. The source lives beside the
# build trees, not in them, so that removing build/ leaves it in place.
if(VQ_WINDOWS)
    include(ExternalProject)
    file(GLOB libpng_source LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/third_party/libpng1.6-*)
    list(FILTER libpng_source INCLUDE REGEX "/libpng1\\.6-[0-9.]+$")
    if(NOT libpng_source)
        message(FATAL_ERROR "libpng source missing: run scripts/setup.sh first")
    endif()
    set(libpng_prefix ${CMAKE_BINARY_DIR}/third_party/libpng)
    set(zlib_static /usr/x86_64-w64-mingw32/lib/libz.a)
    ExternalProject_Add(libpng_build
        SOURCE_DIR ${libpng_source}
        BINARY_DIR ${CMAKE_BINARY_DIR}/third_party/libpng-build
        INSTALL_DIR ${libpng_prefix}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
            -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
            -DZLIB_USE_STATIC_LIBS=ON
            -DZLIB_ROOT=/usr/x86_64-w64-mingw32
        BUILD_BYPRODUCTS ${libpng_prefix}/lib/libpng16.a
        UPDATE_COMMAND "" PATCH_COMMAND "")
    file(MAKE_DIRECTORY ${libpng_prefix}/include)
    add_library(vq_png INTERFACE IMPORTED GLOBAL)
    target_include_directories(vq_png INTERFACE ${libpng_prefix}/include)
    target_link_libraries(vq_png INTERFACE ${libpng_prefix}/lib/libpng16.a ${zlib_static})
    add_dependencies(vq_png libpng_build)
endif()
