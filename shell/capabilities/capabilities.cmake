# The grant table is generated from the capability files in this folder.
#
# The catalogue lists what the window shell and its services publish; the
# capability files pick from it. The generator checks both and writes the
# resolved table as constant data into murvo_shell, so a mistake in a file
# is a build error rather than a grant that silently never matches.
set(MURVO_CAPABILITIES_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(MURVO_CAPABILITY_CATALOGUE "${MURVO_CAPABILITIES_DIR}/catalogue.json")
# Order matters: each command's entries follow the order of these files.
set(MURVO_CAPABILITY_FILES
    "${MURVO_CAPABILITIES_DIR}/default.json"
    "${MURVO_CAPABILITIES_DIR}/remote.json")

# Built for the build machine like murvo_embed; it links the runtime for its
# URL-pattern compiler, so the build checks patterns exactly as the program
# will compile them.
# (A cross build imports it: cmake/MurvoHostTools.cmake.)
if(NOT CMAKE_CROSSCOMPILING)
    add_executable(murvo_generate_grants "${MURVO_CAPABILITIES_DIR}/generate_grants.cpp")
    target_link_libraries(murvo_generate_grants PRIVATE murvo_runtime nlohmann_json::nlohmann_json)
    murvo_target_warnings(murvo_generate_grants)
endif()
if(MURVO_HOST_TOOLS_ONLY)
    return()
endif()

set(_murvo_grants_output "${MURVO_GENERATED_DIR}/grants/grant_data.cpp")
set(_murvo_grants_args
    --catalogue "${MURVO_CAPABILITY_CATALOGUE}"
    --define "SERVICE_DOMAIN=${SERVICE_DOMAIN}"
    --define "HOSTED_APP_HOST=${HOSTED_APP_HOST}"
    --output "${_murvo_grants_output}")
foreach(file IN LISTS MURVO_CAPABILITY_FILES)
    list(APPEND _murvo_grants_args --capability "${file}")
endforeach()

add_custom_command(
    OUTPUT "${_murvo_grants_output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${MURVO_GENERATED_DIR}/grants"
    COMMAND murvo_generate_grants ${_murvo_grants_args}
    DEPENDS murvo_generate_grants "${MURVO_CAPABILITY_CATALOGUE}" ${MURVO_CAPABILITY_FILES}
    COMMENT "Resolving the capability grants"
    VERBATIM)
target_sources(murvo_shell PRIVATE "${_murvo_grants_output}")
