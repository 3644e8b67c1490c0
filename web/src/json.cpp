#include <murvo/web/json.h>

namespace murvo::web {

// https://www.rfc-editor.org/rfc/rfc8259#section-7
std::string json_string_literal(std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, a signed char would make bytes from 0x80 up negative and escape
            // them here.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
                out.push_back(hex[static_cast<unsigned char>(c) & 0xf]);
            } else {
                // Multi-byte sequences pass through unchanged, so the output is well-formed UTF-8
                // only if the value is.
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

} // namespace murvo::web
