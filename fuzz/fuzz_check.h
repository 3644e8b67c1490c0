// What every fuzz target shares: a property check that fails loudly, and the
// way a target cuts its input into parts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace murvo::fuzz {

// A broken property is a crash as far as libFuzzer is concerned: the input
// is saved and the run stops, exactly as for a sanitizer report.
inline void check(bool holds, std::string_view property, std::source_location where = std::source_location::current())
{
    if (holds)
        return;
    std::fprintf(stderr, "%s:%u: property broken: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
        static_cast<int>(property.size()), property.data());
    std::abort();
}

// Inputs with two parts (a URL and its base, a pattern and a URL) put the
// record separator U+001E between them; it occurs in no seed of the corpora,
// so a seed is one part unless it is made with two.
inline constexpr char PART_SEPARATOR = '\x1e';

inline std::pair<std::string_view, std::optional<std::string_view>> split_parts(std::string_view data)
{
    const std::size_t at = data.find(PART_SEPARATOR);
    if (at == std::string_view::npos)
        return { data, std::nullopt };
    return { data.substr(0, at), data.substr(at + 1) };
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

} // namespace murvo::fuzz
