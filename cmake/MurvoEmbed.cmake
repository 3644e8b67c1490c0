# murvo_embed(<target> MODE text|brotli INPUT <file> SYMBOL <name>
#             [EXPANDED <file>] [REPLACE <token> <value> ...])
# Adds a generated source to <target> that defines
#   murvo::embedded::<name>_data, <name>_stored_size and <name>_size.
function(murvo_embed target)
    cmake_parse_arguments(ARG "" "MODE;INPUT;SYMBOL;EXPANDED" "REPLACE" ${ARGN})
    set(out "${MURVO_GENERATED_DIR}/embedded/${ARG_SYMBOL}.cpp")
    set(args --mode ${ARG_MODE} --input "${ARG_INPUT}" --output "${out}" --symbol ${ARG_SYMBOL})
    set(outputs "${out}")
    if(ARG_EXPANDED)
        list(APPEND args --expanded "${ARG_EXPANDED}")
        list(APPEND outputs "${ARG_EXPANDED}")
    endif()
    list(LENGTH ARG_REPLACE n)
    math(EXPR odd "${n} % 2")
    if(odd)
        message(FATAL_ERROR "murvo_embed: REPLACE takes token/value pairs")
    endif()
    while(ARG_REPLACE)
        list(POP_FRONT ARG_REPLACE token value)
        list(APPEND args --replace "${token}=${value}")
    endwhile()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND murvo_embed ${args}
        DEPENDS murvo_embed "${ARG_INPUT}"
        COMMENT "Embedding ${ARG_INPUT}"
        VERBATIM)
    target_sources(${target} PRIVATE "${out}")
endfunction()
