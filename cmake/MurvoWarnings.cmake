# Warnings are private to each target so that a dependency's headers never
# turn them on for their users.
function(murvo_target_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
        -Wcast-qual -Wformat=2 -Wundef)
    if(MURVO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
