# In a cross build the content embedder and the grant generator must run on
# the build machine. They are built by a build of this project of its own
# (only the tools, with the build machine's compiler and libraries) inside
# this build folder, and imported under their usual names. The sub-build
# runs on every build, so a change to a tool's source reaches the cross build
# too; when nothing changed it costs a moment.
include(ExternalProject)

set(_host_dir "${CMAKE_BINARY_DIR}/host-tools")
set(_tools murvo_embed murvo_generate_grants)
set(_byproducts "")
foreach(tool IN LISTS _tools)
    list(APPEND _byproducts "${_host_dir}/bin/${tool}")
endforeach()
ExternalProject_Add(murvo_host_tools
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${_host_dir}/build"
    CMAKE_ARGS
        -DCMAKE_BUILD_TYPE=Release
        -DMURVO_HOST_TOOLS_ONLY=ON
        -DMURVO_BUILD_TESTS=OFF
        -DMURVO_BUILD_BENCHMARKS=OFF
        -DMURVO_BUILD_GTK=OFF
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${_host_dir}/bin
    CMAKE_GENERATOR "${CMAKE_GENERATOR}"
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${_tools}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_byproducts})
foreach(tool IN LISTS _tools)
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${_host_dir}/bin/${tool}")
    add_dependencies(${tool} murvo_host_tools)
endforeach()
