// The few calls of the operating system that the portable runtime makes,
// declared once and implemented once per platform: POSIX in
// system_posix.cpp, Windows in runtime/win32/system/system_win32.cpp. The
// runtime's other sources stay free of platform headers.
#pragma once

#include <murvo/runtime/result.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murvo::runtime::system {

// The process's command line as UTF-8 strings, the program's path first.
// POSIX takes main()'s arguments as they are; Windows reads the wide command
// line, since main()'s are in the ANSI code page, which cannot hold every
// name.
[[nodiscard]] std::vector<std::string> command_line(int argc, char** argv);

// The calling thread's name: "main" for the process's first thread, the
// name run_thread gave it, or "<unnamed>".
[[nodiscard]] std::string current_thread_name();

// Ends the process at once: no unwinding, no handlers, no exit event.
[[noreturn]] void end_process_now();

// Runs `work` on a new thread named `name` with a stack of `stack_bytes`
// and waits for it; false when the thread could not be started.
[[nodiscard]] bool run_thread(std::size_t stack_bytes, std::string_view name, std::function<void()>& work);

// Files, by descriptor, with errno set on failure. A new file is created
// exclusively (an existing one is an error, EEXIST), not inherited by child
// processes, in binary mode.
[[nodiscard]] int open_new_file(const std::filesystem::path& path);
[[nodiscard]] long write_some(int fd, const char* data, std::size_t size);
[[nodiscard]] int flush_to_disk(int fd);
[[nodiscard]] int close_file(int fd);
// Puts `from` in the place of `to` in one step: a reader sees the old file
// or the new one, never neither.
[[nodiscard]] Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves `from` to `to` in one step unless something exists at `to`, which
// stays as it was.
enum class Move : std::uint8_t { Done, Taken, Failed };
[[nodiscard]] Move move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a rename in the folder durable, where the platform needs that asked
// for; a failure is not reported (the folder then may show the old file
// after a power loss, which is complete too).
void flush_folder(const std::filesystem::path& folder);

} // namespace murvo::runtime::system
