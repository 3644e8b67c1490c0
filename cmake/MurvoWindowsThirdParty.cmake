# The libraries that Debian packages for Linux but not for mingw-w64, built
# here from Debian's own sources (scripts/setup.sh windows fetches them with
# apt-get source, which checks them against the signed archive), under the
# same names the Linux build takes from pkg-config:
#   PkgConfig::ICU        ICU's common library with the two data tables the
#                         program uses (UTS 46 for IDNA, the likely subtags)
#   PkgConfig::BROTLIDEC  the Brotli decoder
#   nlohmann_json::nlohmann_json, GTest::gtest, GTest::gmock, GTest::gtest_main
# Objects are built once in the build folder and kept like any other, without
# debug information (nobody steps through them, and it costs most of the
# build's time on a small machine).

set(MURVO_THIRD_PARTY_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/third-party" CACHE PATH
    "Where scripts/setup.sh windows unpacked the ICU and Brotli sources")
set(_icu "${MURVO_THIRD_PARTY_SOURCE_DIR}/icu/source")
set(_brotli "${MURVO_THIRD_PARTY_SOURCE_DIR}/brotli/c")
foreach(dir IN ITEMS "${_icu}/common" "${_brotli}/dec")
    if(NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "${dir} is missing: run scripts/setup.sh windows first")
    endif()
endforeach()

# ICU's common library compiles without its configure step. Only what the
# program calls is linked from the archive (a few dozen objects).
file(GLOB _icu_sources "${_icu}/common/*.cpp")
add_library(murvo_icu_common STATIC ${_icu_sources})
target_include_directories(murvo_icu_common SYSTEM PUBLIC "${_icu}/common")
target_compile_definitions(murvo_icu_common
    PUBLIC U_STATIC_IMPLEMENTATION
    PRIVATE U_COMMON_IMPLEMENTATION)
# ICU's portability layer asks for the compiler's extensions itself.
set_target_properties(murvo_icu_common PROPERTIES CXX_EXTENSIONS ON)
target_compile_options(murvo_icu_common PRIVATE -w -g0)

# ICU's data, cut to what the program asks of ICU and compiled in as the
# common data that ICU looks for when it has no data file: the UTS 46
# normalisation table (host names, IDNA) and the likely subtags (the
# language tags that choose spelling dictionaries).
file(STRINGS "${_icu}/common/unicode/uvernum.h" _icu_major REGEX "^#define U_ICU_VERSION_MAJOR_NUM [0-9]+")
string(REGEX MATCH "[0-9]+$" _icu_major "${_icu_major}")
find_program(MURVO_ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(MURVO_GENCCODE genccode PATHS /usr/sbin REQUIRED)
set(_icu_data_dir "${MURVO_GENERATED_DIR}/icu")
set(_icu_full_data "${_icu}/data/in/icudt${_icu_major}l.dat")
set(_icu_list "${CMAKE_BINARY_DIR}/third-party/icu-data-items.txt")
file(CONFIGURE OUTPUT "${_icu_list}" CONTENT "uts46.nrm\nlikelySubtags.res\n")
add_custom_command(
    OUTPUT "${_icu_data_dir}/icudata.c"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${_icu_data_dir}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_icu_data_dir}/items"
    COMMAND ${MURVO_ICUPKG} -x "${_icu_list}" -d "${_icu_data_dir}/items" "${_icu_full_data}"
    COMMAND ${MURVO_ICUPKG} -tl -a "${_icu_list}" -s "${_icu_data_dir}/items" new
            "${_icu_data_dir}/icudt${_icu_major}l.dat"
    COMMAND ${MURVO_GENCCODE} -q -d "${_icu_data_dir}" "${_icu_data_dir}/icudt${_icu_major}l.dat"
    # genccode names the array after the file; ICU's entry point has no "l".
    COMMAND sed "s/icudt${_icu_major}l_dat/icudt${_icu_major}_dat/"
            "${_icu_data_dir}/icudt${_icu_major}l_dat.c" > "${_icu_data_dir}/icudata.c"
    DEPENDS "${_icu_full_data}" "${_icu_list}"
    COMMENT "Cutting ICU's data to the tables the program uses"
    VERBATIM)
# Compiled as a user of ICU, not as part of it (ICU's own headers take C++
# types inside the library).
add_library(murvo_icu_data STATIC "${_icu_data_dir}/icudata.c")
target_include_directories(murvo_icu_data SYSTEM PRIVATE "${_icu}/common")
target_compile_definitions(murvo_icu_data PRIVATE U_STATIC_IMPLEMENTATION)
target_link_libraries(murvo_icu_common PUBLIC murvo_icu_data)
add_library(PkgConfig::ICU ALIAS murvo_icu_common)

file(GLOB _brotli_sources "${_brotli}/common/*.c" "${_brotli}/dec/*.c")
add_library(murvo_brotli_decoder STATIC ${_brotli_sources})
target_include_directories(murvo_brotli_decoder SYSTEM PUBLIC "${_brotli}/include")
target_compile_options(murvo_brotli_decoder PRIVATE -w -g0)
add_library(PkgConfig::BROTLIDEC ALIAS murvo_brotli_decoder)

# Header-only: Debian's copy, seen through a folder of its own so that the
# cross compiler never sees the rest of /usr/include.
set(_json_include "${CMAKE_BINARY_DIR}/third-party/include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${_json_include}/nlohmann" SYMBOLIC)
add_library(murvo_nlohmann_json INTERFACE)
target_include_directories(murvo_nlohmann_json SYSTEM INTERFACE "${_json_include}")
add_library(nlohmann_json::nlohmann_json ALIAS murvo_nlohmann_json)

if(MURVO_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/third-party/googletest" EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest's own build names its targets GTest::gtest and so on.
    foreach(name IN ITEMS gtest gmock gtest_main)
        target_compile_options(${name} PRIVATE -w -g0)
    endforeach()
endif()
