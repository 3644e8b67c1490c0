// The per-user state files (window geometry, page zoom): read whole, and
// replaced whole or not at all.
#pragma once

#include <murvo/runtime/result.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvo::runtime {

// Reads the whole state file. A missing or unreadable file gives none.
[[nodiscard]] std::optional<std::string> read_state_file(const std::filesystem::path& file);

// Replaces the file's content with the text, creating missing parent folders.
// The text goes to a new file in the same folder, which is flushed to disk
// and then put in the old one's place in one step, so a crash or a full disk
// leaves either the old file or the new one, never a part of either. On
// failure the old file is untouched and the temporary file is removed.
[[nodiscard]] Status write_state_file_atomically(const std::filesystem::path& file, std::string_view text);

} // namespace murvo::runtime
