// The single-instance hand-over payload, which any process of the same user
// can send to the running instance.
//
// Input: the payload's bytes.
// Properties: both forms decode anything; the pieces of the NUL-separated
// form are exactly the repaired payload cut at its NULs, those of the older
// form the repaired payload up to its first NUL cut at "|"; and what the
// encoder writes for a directory and arguments (here the input's own pieces)
// decodes to the same directory and arguments.
#include "fuzz_check.h"

#include <murvo/runtime/handoff.h>
#include <murvo/web/utf8.h>

#include <string>
#include <vector>

namespace {

std::string joined(const murvo::runtime::HandoffPayload& payload, char separator)
{
    std::string out = payload.cwd;
    for (const std::string& arg : payload.args) {
        out += separator;
        out += arg;
    }
    return out;
}

std::vector<std::string> pieces(std::string_view text, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        out.emplace_back(text.substr(start, at - start));
    out.emplace_back(text.substr(start));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    using namespace murvo::runtime;
    const std::string bytes(murvo::fuzz::as_text(data, size));
    const std::string repaired = murvo::web::replace_ill_formed_utf8(bytes);

    const auto current = decode_handoff_payload(HANDOFF_NUL_SEPARATED, bytes);
    check(current.has_value(), "the NUL-separated form decodes anything");
    check(joined(*current, '\0') == repaired, "its pieces are the repaired payload cut at NUL");
    check(encode_handoff_payload(current->cwd, current->args) == repaired, "encoding what was decoded gives it back");

    const auto older = decode_handoff_payload(HANDOFF_BAR_SEPARATED, bytes);
    check(older.has_value(), "the older form decodes anything");
    const std::string up_to_nul
        = murvo::web::replace_ill_formed_utf8(std::string_view(bytes).substr(0, bytes.find('\0')));
    check(joined(*older, '|') == up_to_nul, "its pieces are the repaired payload up to NUL cut at \"|\"");

    check(!decode_handoff_payload(HANDOFF_NUL_SEPARATED + 1, bytes), "other tags are ignored");

    // A directory and arguments as a second launch has them: no NUL inside
    // (no C string holds one), otherwise any bytes.
    std::vector<std::string> parts = pieces(bytes, '\0');
    const std::string cwd = parts.front();
    const std::vector<std::string> args(parts.begin() + 1, parts.end());
    const auto decoded = decode_handoff_payload(HANDOFF_NUL_SEPARATED, encode_handoff_payload(cwd, args));
    check(decoded.has_value(), "the encoder's payload decodes");
    check(decoded->cwd == murvo::web::replace_ill_formed_utf8(cwd), "the directory arrives");
    check(decoded->args.size() == args.size(), "every argument arrives");
    for (std::size_t i = 0; i < args.size(); ++i)
        check(decoded->args[i] == murvo::web::replace_ill_formed_utf8(args[i]), "each argument arrives as it was sent");
    return 0;
}
