/*
 * Packs a working directory and an argument list into one string of bytes and unpacks it again,
 * with a tag choosing the separator on decoding. Ill-formed UTF-8 is replaced in both directions.
 */
#include <murvo/runtime/handoff.h>

#include <iterator>
#include <utility>

namespace murvo::runtime {

namespace {

// Gives one piece more than there are separators, so even empty text yields one empty piece;
// from_pieces relies on that when it takes the front.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

HandoffPayload from_pieces(std::vector<std::string> pieces)
{
    HandoffPayload payload;
    payload.cwd = std::move(pieces.front());
    payload.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return payload;
}

} // namespace

// No separator follows the last argument, so a payload that ends in NUL carries an empty last
// argument.
std::string encode_handoff_payload(std::string_view cwd, const std::vector<std::string>& args)
{
    std::string payload = web::replace_ill_formed_utf8(cwd);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload += web::replace_ill_formed_utf8(arg);
    }
    return payload;
}

std::optional<HandoffPayload> decode_handoff_payload(std::uint64_t tag, std::string_view bytes)
{
    if (tag == HANDOFF_NUL_SEPARATED)
        return from_pieces(split(web::replace_ill_formed_utf8(bytes), '\0'));
    if (tag == HANDOFF_BAR_SEPARATED) {
        // This form ends at the first NUL, or at the end of the bytes if there is none.
        std::string_view text = bytes.substr(0, bytes.find('\0'));
        return from_pieces(split(web::replace_ill_formed_utf8(text), '|'));
    }
    return std::nullopt;
}

} // namespace murvo::runtime
