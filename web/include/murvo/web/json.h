// JSON text as the program writes it into scripts and files.
#pragma once

#include <string>
#include <string_view>

namespace murvo::web {

// The value as a JSON string literal, quotes included: the RFC 8259 escapes
// for '"', '\\', backspace, form feed, line feed, carriage return and tab,
// "\u00xx" with lower-case hex digits for every other character below
// U+0020, and everything else (the solidus and all non-ASCII bytes included)
// unchanged. The bytes are not validated as UTF-8: they pass through as they
// are, so the literal says exactly what the value says.
[[nodiscard]] std::string json_string_literal(std::string_view value);

} // namespace murvo::web
