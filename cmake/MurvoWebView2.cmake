# The system webview's SDK in the Windows build: the package that
# scripts/setup.sh windows restores (pinned and checked there) into
# build/third-party/webview2/. Nothing of it is in the tree.
#
#   murvo_webview2          INTERFACE target: the SDK's headers, as system
#                           headers (their warnings are the SDK's), with the
#                           few that mingw-w64 spells differently
#                           (cmake/webview2-compat/), and the definition
#                           MURVO_HAVE_WEBVIEW2=1; -Wnon-virtual-dtor off
#                           for COM. Without the SDK it holds
#                           only MURVO_HAVE_WEBVIEW2=0, so code can always
#                           test the macro (-Wundef is on).
#   murvo_webview2_loader   the SDK's loader, WebView2Loader.dll, as an
#                           imported DLL to link against (GNU ld links a DLL
#                           directly; the package's import library is MSVC's).
#                           Only with the SDK.
#   MURVO_HAVE_WEBVIEW2     ON when the SDK was found.
#   MURVO_WEBVIEW2_LOADER_DLL, MURVO_WEBVIEW2_LICENSE  its loader and licence.
#   murvo_webview2_loader_beside(<target>)
#                           copies the loader beside the target's executable
#                           after each build, where Windows (and Wine) look
#                           for the DLLs of an executable first.
#
# The loader, the SDK's licence and its third-party notices are installed
# beside murvo.exe.
include_guard(GLOBAL)

set(MURVO_WEBVIEW2_VERSION "1.0.2903.40")
set(MURVO_WEBVIEW2_DIR
    "${PROJECT_SOURCE_DIR}/build/third-party/webview2/packages/microsoft.web.webview2/${MURVO_WEBVIEW2_VERSION}"
    CACHE PATH "The WebView2 SDK package that scripts/setup.sh windows restored")

add_library(murvo_webview2 INTERFACE)
set(_murvo_webview2_include "${MURVO_WEBVIEW2_DIR}/build/native/include")
set(MURVO_WEBVIEW2_LOADER_DLL "${MURVO_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll")
set(MURVO_WEBVIEW2_LICENSE "${MURVO_WEBVIEW2_DIR}/LICENSE.txt")
if(EXISTS "${_murvo_webview2_include}/WebView2.h" AND EXISTS "${MURVO_WEBVIEW2_LOADER_DLL}"
   AND EXISTS "${MURVO_WEBVIEW2_LICENSE}")
    set(MURVO_HAVE_WEBVIEW2 ON)
    target_include_directories(murvo_webview2 SYSTEM INTERFACE
        "${PROJECT_SOURCE_DIR}/cmake/webview2-compat" "${_murvo_webview2_include}")
    target_compile_definitions(murvo_webview2 INTERFACE MURVO_HAVE_WEBVIEW2=1)
    # The header defines the interfaces' IIDs itself (IID_ICoreWebView2...,
    # selectany). Under mingw-w64 its MIDL_INTERFACE carries no GUID, so
    # __uuidof does not know them: code names the IID constants. Strings
    # cross the interfaces in CoTaskMemAlloc's memory (ole32).
    target_link_libraries(murvo_webview2 INTERFACE ole32)
    # COM interfaces have no virtual destructor by design (an object deletes
    # itself in its last Release), so every class implementing one would
    # warn.
    target_compile_options(murvo_webview2 INTERFACE -Wno-non-virtual-dtor)

    add_library(murvo_webview2_loader SHARED IMPORTED GLOBAL)
    set_target_properties(murvo_webview2_loader PROPERTIES
        IMPORTED_LOCATION "${MURVO_WEBVIEW2_LOADER_DLL}"
        IMPORTED_IMPLIB "${MURVO_WEBVIEW2_LOADER_DLL}")

    install(FILES "${MURVO_WEBVIEW2_LOADER_DLL}" DESTINATION .)
    install(FILES "${MURVO_WEBVIEW2_LICENSE}" DESTINATION . RENAME WebView2Loader-LICENSE.txt)
    if(EXISTS "${MURVO_WEBVIEW2_DIR}/NOTICE.txt")
        install(FILES "${MURVO_WEBVIEW2_DIR}/NOTICE.txt" DESTINATION . RENAME WebView2Loader-NOTICE.txt)
    endif()
    message(STATUS "WebView2 SDK ${MURVO_WEBVIEW2_VERSION}: ${MURVO_WEBVIEW2_DIR}")
else()
    set(MURVO_HAVE_WEBVIEW2 OFF)
    target_compile_definitions(murvo_webview2 INTERFACE MURVO_HAVE_WEBVIEW2=0)
    message(STATUS "No WebView2 SDK in ${MURVO_WEBVIEW2_DIR} (scripts/setup.sh windows fetches it with dotnet): "
                   "murvo.exe is built without the webview engine")
endif()

function(murvo_webview2_loader_beside target)
    if(MURVO_HAVE_WEBVIEW2)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different "${MURVO_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:${target}>"
            VERBATIM)
    endif()
endfunction()
