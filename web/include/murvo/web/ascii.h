// ASCII case mapping, as the web's standards use it for schemes, hosts,
// language tags and the like: only A-Z change, every other byte (UTF-8
// sequences included) passes through, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace murvo::web {

[[nodiscard]] constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

} // namespace murvo::web
