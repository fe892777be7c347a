# SPDX-License-Identifier: GPL-3.0-or-later
# The two service addresses are fixed when the client is built.
set(PARLOVA_API_BASE_URL "http://127.0.0.1:8787/api" CACHE STRING "Chat API base URL (path ends in /api, no trailing slash)")
set(PARLOVA_SETTINGS_BASE_URL "http://127.0.0.1:8787" CACHE STRING "Settings service base URL (scheme and host, no trailing slash)")

# Plain http is only acceptable for a service on this machine.
function(parlova_check_base_url name value)
    if(NOT value MATCHES "^(https?)://([^/:]+|\\[[^]]+\\])(:[0-9]+)?(/.*)?$")
        message(FATAL_ERROR "${name}='${value}' is not an absolute http(s) URL")
    endif()
    set(scheme "${CMAKE_MATCH_1}")
    set(host "${CMAKE_MATCH_2}")
    if(scheme STREQUAL "http" AND NOT host MATCHES "^(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])$")
        message(FATAL_ERROR "${name}='${value}': a host other than loopback must use https")
    endif()
    if(value MATCHES "/$")
        message(FATAL_ERROR "${name}='${value}' must not end in a slash")
    endif()
endfunction()

parlova_check_base_url(PARLOVA_API_BASE_URL "${PARLOVA_API_BASE_URL}")
parlova_check_base_url(PARLOVA_SETTINGS_BASE_URL "${PARLOVA_SETTINGS_BASE_URL}")
