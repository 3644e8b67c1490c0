#include <murvo/runtime/handoff.h>

#include <iterator>
#include <utility>

namespace murvo::runtime {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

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

}  // namespace

std::string replace_ill_formed_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The number of continuation bytes, and the range allowed for the
        // first of them, which excludes overlong forms, surrogates and
        // values above U+10FFFF.
        std::size_t needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            out += REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t seen = 0;
        while (seen < needed && end < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[end]);
            if (next < lower || next > upper)
                break;
            lower = 0x80;
            upper = 0xBF;
            ++end;
            ++seen;
        }
        if (seen == needed)
            out += bytes.substr(i, end - i);
        else
            out += REPLACEMENT_CHARACTER;
        // The byte that broke the sequence is not part of it: it starts over.
        i = end;
    }
    return out;
}

std::string encode_handoff_payload(std::string_view cwd, const std::vector<std::string>& args)
{
    std::string payload = replace_ill_formed_utf8(cwd);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload += replace_ill_formed_utf8(arg);
    }
    return payload;
}

std::optional<HandoffPayload> decode_handoff_payload(std::uint64_t tag, std::string_view bytes)
{
    if (tag == HANDOFF_NUL_SEPARATED)
        return from_pieces(split(replace_ill_formed_utf8(bytes), '\0'));
    if (tag == HANDOFF_BAR_SEPARATED) {
        std::string_view text = bytes.substr(0, bytes.find('\0'));
        return from_pieces(split(replace_ill_formed_utf8(text), '|'));
    }
    return std::nullopt;
}

}  // namespace murvo::runtime
