// The JSON string literal, which carries page-controlled and user-controlled
// text (the shell URL, file labels) into scripts and the window-state file.
//
// Input: any bytes.
// Properties: for UTF-8 text, the literal parses as a JSON string equal to
// the input; for any bytes, it holds no raw control character, and repairing
// the literal gives the literal of the repaired input (escaping never splits
// or joins an ill-formed sequence).
#include "fuzz_check.h"

#include <murvo/web/json.h>
#include <murvo/web/utf8.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    using namespace murvo::web;
    const std::string value(murvo::fuzz::as_text(data, size));
    const std::string literal = json_string_literal(value);

    check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', "the literal is quoted");
    check(std::none_of(literal.begin(), literal.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
        "no raw control character");
    check(replace_ill_formed_utf8(literal) == json_string_literal(replace_ill_formed_utf8(value)),
        "escaping and repair commute");
    if (is_valid_utf8(value)) {
        const auto parsed = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
        check(parsed.is_string(), "the literal parses as a JSON string");
        check(parsed.get<std::string>() == value, "the string is the input");
    }
    return 0;
}
