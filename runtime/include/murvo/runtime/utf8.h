// UTF-8 checks and repair, shared by everything that takes bytes from
// outside (URLs, the environment, command lines, file names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murvo::runtime {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes as well-formed UTF-8: each maximal subpart of an ill-formed
// sequence becomes one U+FFFD, the way the WHATWG UTF-8 decoder and the
// Unicode standard's recommended practice replace them.
[[nodiscard]] std::string replace_ill_formed_utf8(std::string_view bytes);

// The first `max_code_points` code points of the bytes, repaired as
// replace_ill_formed_utf8() repairs them (each U+FFFD counts as one). The
// cut falls between code points, never inside a sequence, and only the first
// 4 * max_code_points bytes are read, so a huge input costs no more than a
// short one.
[[nodiscard]] std::string truncate_utf8(std::string_view bytes, std::size_t max_code_points);

}  // namespace murvo::runtime
