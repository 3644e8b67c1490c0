// The message a second launch of the program sends to the running instance:
// its working directory and its command line, as bytes.
#pragma once

#include <murvo/web/utf8.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime {

// The tag of the hand-over message's data. The running instance reads both
// forms and ignores any other tag.
//
// Windows: the dwData of the WM_COPYDATA message.
inline constexpr std::uint64_t HANDOFF_NUL_SEPARATED = 1543;
// The older form: the payload ends at its first NUL and separates its pieces
// with "|".
inline constexpr std::uint64_t HANDOFF_BAR_SEPARATED = 1542;

struct HandoffPayload {
    std::string cwd;
    std::vector<std::string> args;
    friend bool operator==(const HandoffPayload&, const HandoffPayload&) = default;
};

// The working directory, then a NUL and the argument for each argument, all
// as UTF-8 with ill-formed sequences replaced; no terminating NUL. An
// unknown working directory is passed as empty.
[[nodiscard]] std::string encode_handoff_payload(std::string_view cwd, const std::vector<std::string>& args);

// The working directory and arguments of a received message; none for a tag
// that is neither form, which the receiver ignores.
[[nodiscard]] std::optional<HandoffPayload> decode_handoff_payload(std::uint64_t tag, std::string_view bytes);

} // namespace murvo::runtime
