# The Windows resources of the executable, generated from the identity of
# cmake/MurvoPackage.cmake and the project's version:
#
#   version block   VERSIONINFO 1: the version as 1.0.4.0 in both numeric
#                   versions and as the project's text in the strings, the
#                   package's name, authors and description
#   icon group      32512, shell/icons/icon.ico: PNG images of 16, 24, 32,
#                   48, 64 and 256 pixels (scripts/make_icons.py packs it)
#   manifest        RT_MANIFEST 1, murvo.manifest
#
# The manifest asks for version 6 of the common controls, so that the
# controls, message boxes and task dialogs take the visual styles (task
# dialogs exist only there). It also makes the process aware of each
# monitor's DPI (PerMonitorV2, with "true/pm" for systems that predate it):
# the window-state file records the window's geometry in physical pixels, and
# Windows scales and virtualises the coordinates of a process that is not
# DPI aware, which could then neither read its true geometry nor set it on a
# scaled display. And it makes UTF-8 the process's ANSI code page, since file
# names and command-line arguments pass through narrow strings in places
# (the C runtime's, main()'s), which would otherwise lose what the ANSI code
# page cannot spell.
#
# murvo_add_windows_resources(<target>) links them into an executable.
include_guard(GLOBAL)

if(NOT WIN32)
    message(FATAL_ERROR "shell/resources/resources.cmake is for the Windows build")
endif()

block(SCOPE_FOR VARIABLES)
    set(dir "${CMAKE_CURRENT_LIST_DIR}")
    set(out "${MURVO_GENERATED_DIR}/resources")
    foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            set(PROJECT_VERSION_${part} 0)
        endif()
    endforeach()
    set(MURVO_RC_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
    string(SUBSTRING "${MURVO_RELEASE_DATE}" 0 4 MURVO_RC_COPYRIGHT_YEAR)
    set(MURVO_RC_ICON "${PROJECT_SOURCE_DIR}/shell/icons/icon.ico")
    set(MURVO_RC_MANIFEST "${dir}/murvo.manifest")
    configure_file("${dir}/murvo.rc.in" "${out}/murvo.rc" @ONLY)

    # One compiled copy for every executable that carries the resources.
    add_library(murvo_windows_resources OBJECT "${out}/murvo.rc")
    # windres reads the icon and the manifest itself, so the build does not
    # see them as the script's dependencies unless told.
    set_source_files_properties("${out}/murvo.rc" PROPERTIES
        OBJECT_DEPENDS "${MURVO_RC_ICON};${MURVO_RC_MANIFEST}")
endblock()

function(murvo_add_windows_resources target)
    target_link_libraries(${target} PRIVATE murvo_windows_resources)
endfunction()
