// The window-state file: it lies in the user's configuration folder, where
// anything (another program, a damaged disk, an older or newer version) may
// have written it.
//
// Input: the file's text.
// Properties: whatever the parser accepts, written out and read again, gives
// the same records, and writing those again gives the same text.
#include "fuzz_check.h"

#include <murvo/runtime/window_state.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using murvo::fuzz::check;
    using namespace murvo::runtime;
    const std::string text(murvo::fuzz::as_text(data, size));
    const WindowStateMap records = parse_window_state(text);
    const std::string written = serialize_window_state(records);
    const WindowStateMap again = parse_window_state(written);
    check(again == records, "what the parser accepts reads back the same once written");
    check(serialize_window_state(again) == written, "writing is stable");
    check(!records.empty() || written == "{}", "an unusable file is written as an empty map");
    return 0;
}
