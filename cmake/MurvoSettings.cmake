# Build-time settings of the program. They are cache variables so that a
# packager can point a build at another deployment; every value is checked
# here, at configure time, because a bad host name would otherwise surface
# only as a navigation or grant rule that silently never matches.

set(SERVICE_DOMAIN "murvo.app" CACHE STRING "The service's production domain")
set(STORAGE_HOST_SUFFIX ".murvo-fs.io" CACHE STRING "Host suffix of the storage backend (begins with a dot)")
set(OFFICE_VIEWER_HOST_SUFFIXES "officeapps.live.com;.office.com;.office.net" CACHE STRING
    "Host suffixes of the online office document viewer (a list)")
set(HOSTED_APP_HOST "murvo-web.fly.dev" CACHE STRING "Host of the hosted deployment of the web application")
set(PACKAGED_CONTENT_SCHEME "murvo" CACHE STRING "URL scheme of the packaged content on Linux")
set(PACKAGED_CONTENT_HOST "localhost" CACHE STRING "Host of the packaged content on Linux")
set(SHELL_CONTENT_HOST "murvo.localhost" CACHE STRING "Host of the packaged content on Windows")

# A lower-case DNS name: labels of letters, digits and hyphens, separated by
# single dots, no leading or trailing dot.
set(_murvo_host_regex "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")

function(_murvo_check_host name value)
    if(NOT value MATCHES "${_murvo_host_regex}")
        message(FATAL_ERROR "${name} must be a lower-case host name, got \"${value}\"")
    endif()
endfunction()

function(_murvo_check_suffix name value)
    string(REGEX REPLACE "^\\." "" bare "${value}")
    if(bare STREQUAL "")
        message(FATAL_ERROR "${name} must not be empty or a lone dot")
    endif()
    _murvo_check_host("${name}" "${bare}")
endfunction()

_murvo_check_host(SERVICE_DOMAIN "${SERVICE_DOMAIN}")
_murvo_check_host(HOSTED_APP_HOST "${HOSTED_APP_HOST}")
_murvo_check_host(PACKAGED_CONTENT_HOST "${PACKAGED_CONTENT_HOST}")
_murvo_check_host(SHELL_CONTENT_HOST "${SHELL_CONTENT_HOST}")
if(NOT STORAGE_HOST_SUFFIX MATCHES "^\\.")
    message(FATAL_ERROR "STORAGE_HOST_SUFFIX must begin with a dot, got \"${STORAGE_HOST_SUFFIX}\"")
endif()
_murvo_check_suffix(STORAGE_HOST_SUFFIX "${STORAGE_HOST_SUFFIX}")
list(LENGTH OFFICE_VIEWER_HOST_SUFFIXES _murvo_office_count)
if(_murvo_office_count EQUAL 0)
    message(FATAL_ERROR "OFFICE_VIEWER_HOST_SUFFIXES must name at least one suffix")
endif()
foreach(suffix IN LISTS OFFICE_VIEWER_HOST_SUFFIXES)
    _murvo_check_suffix(OFFICE_VIEWER_HOST_SUFFIXES "${suffix}")
endforeach()
if(NOT SHELL_CONTENT_HOST MATCHES "\\.localhost$")
    message(FATAL_ERROR "SHELL_CONTENT_HOST must end with \".localhost\", got \"${SHELL_CONTENT_HOST}\"")
endif()
# A scheme as the URL Standard spells one, in lower case, and not one that the
# webview already gives a meaning to.
if(NOT PACKAGED_CONTENT_SCHEME MATCHES "^[a-z][a-z0-9+.-]*$"
   OR PACKAGED_CONTENT_SCHEME MATCHES "^(https?|wss?|ftp|file|about|blob|data|javascript|ipc|asset)$")
    message(FATAL_ERROR "PACKAGED_CONTENT_SCHEME must be a lower-case scheme of our own, got \"${PACKAGED_CONTENT_SCHEME}\"")
endif()

set(DEFAULT_SHELL_URL "https://${SERVICE_DOMAIN}/")

set(_murvo_office_init "")
foreach(suffix IN LISTS OFFICE_VIEWER_HOST_SUFFIXES)
    string(APPEND _murvo_office_init "    \"${suffix}\",\n")
endforeach()

set(MURVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(MURVO_GENERATED_INCLUDE_DIR "${MURVO_GENERATED_DIR}/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${MURVO_GENERATED_INCLUDE_DIR}/murvo/build_settings.h" @ONLY)

add_library(murvo_settings INTERFACE)
target_include_directories(murvo_settings INTERFACE "${MURVO_GENERATED_INCLUDE_DIR}")
