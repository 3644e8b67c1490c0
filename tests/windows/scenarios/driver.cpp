// Drives the Windows program through one scenario, as a user and the system
// would, and checks what it does:
//   murvo_driver <scenario> <murvo_scenario.exe> <murvo.exe>
// Exit 0 when the scenario passed; otherwise what failed is printed.
//
// murvo_scenario is the program with a scripted page for a webview and a
// trace of the backend's calls that cannot be read back (the taskbar
// overlay, the flash, balloons, hand-overs received); murvo.exe is the
// program as it ships. Every launch gets a fresh trace file and its standard
// error in a file of its own, in a folder made for the scenario, and every
// process it launched is ended when the scenario ends.

#include "../command_line_quoting.h"
#include "command_line.h"
#include "unread_badge.h"

#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using murvo::windows_test::quote_argument;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the program in processes of its own, acts on their windows from outside, and judges them by
// window state, files, trace lines and exit codes. main() looks up one scenario and gives it a
// Context, whose launch() starts a process and keeps it as a Launched. Scenarios that use the main
// window call wait_ready() first, then poll with wait_until(), which also serves the driver's own
// window. A failed check() throws; main() catches that, prints it and sets exit code 1, and ends
// the launched processes either way.
constexpr wchar_t main_window_class[] = L"orvi.murvo.desktop";
constexpr wchar_t hand_over_class[] = L"orvi.murvo.desktop-sic";
// The hand-over window is looked up by class and title across the whole desktop, so callers that
// need a certain process compare the window's owner as well.
constexpr wchar_t hand_over_title[] = L"orvi.murvo.desktop-siw";
constexpr wchar_t tray_window_class[] = L"MurvoTrayWindow";
constexpr wchar_t page_class[] = L"MurvoScriptedPage";
constexpr wchar_t menu_class[] = L"#32768";
// The driver posts this message to the tray window itself, so it and the icon's id below have to
// match what the program uses for its icon.
constexpr UINT tray_callback_message = WM_APP + 2;
constexpr UINT tray_icon_id = 1;
// The status Windows reports for a process that ended itself by fast fail.
constexpr DWORD fast_fail_status = 0xC0000409;

// Generous bounds: a start under Wine on two busy cores takes seconds.
constexpr auto start_deadline = 45s;
// The default limit of wait_until(), wait_exit() and wait_trace(); starting a program gets the
// longer one above.
constexpr auto step_deadline = 20s;

// Derives from a standard exception so that main() needs one handler for failed checks and for
// what std::filesystem throws.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text is built before the call, so it is evaluated when the condition holds too. An
// expression in it must therefore be valid in both cases, as where expect_handed_over() asks
// whether the trace is empty before it takes the first line.
void check(bool condition, const std::string& what)
{
    if (!condition)
        throw Failure(what);
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The same two passes in the other direction; the size is counted in UTF-16 units, so the two
// bytes of a "ü" give one.
std::wstring widen(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Pads to eight digits, so 0 becomes "0x00000000". scenario_badge() compares this form with trace
// lines, so a change here breaks that comparison.
std::string hex(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

// ctest hands over the build's paths as the Linux side spells them; Wine's
// drive Z: is the Linux root.
std::wstring windows_path(const char* path)
{
    std::wstring text = widen(path);
    // "/build/murvo.exe" becomes "Z:\build\murvo.exe"; a path that does not start with a slash is
    // returned as it came.
    if (!text.empty() && text.front() == L'/') {
        std::replace(text.begin(), text.end(), L'/', L'\\');
        text = L"Z:" + text;
    }
    return text;
}

// Runs the driver's own messages (its foreground window) while it waits.
void pump_for(DWORD milliseconds)
{
    // With no handles to wait for, this is a sleep that an arriving message cuts short. The loop
    // then empties the queue, so the driver's window keeps answering the system during long waits.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Polls until the condition holds or the deadline passes.
bool wait_until(const std::function<bool()>& condition, Clock::duration deadline = step_deadline)
{
    const auto end = Clock::now() + deadline;
    while (true) {
        // The condition comes before the clock, so it is tried at least once, even with a deadline
        // of zero. It may run many times, and some callers rely on that by repeating an action in
        // it.
        if (condition())
            return true;
        if (Clock::now() > end)
            return false;
        pump_for(15);
    }
}

std::string read_file(const fs::path& path)
{
    // A file that cannot be opened reads as empty text. Binary mode keeps CR LF as it is, which
    // the comparison of standard error in scenario_missing_webview() depends on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path known_folder(const KNOWNFOLDERID& id)
{
    wchar_t* raw = nullptr;
    // The flag makes the folder if it does not exist yet, so a fresh user profile works too.
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
    std::wstring path = SUCCEEDED(result) && raw != nullptr ? raw : L"";
    // The buffer has to be released whether the call succeeded or not, and before check() can
    // throw; a null pointer is allowed.
    CoTaskMemFree(raw);
    check(!path.empty(), "the shell names no known folder: " + hex(static_cast<unsigned long>(result)));
    return path;
}

fs::path state_file()
{
    // This is the user's real state file and not one in the scenario's folder. Scenarios that
    // depend on its content or its existence remove it first.
    return known_folder(FOLDERID_RoamingAppData) / L"orvi.murvo.desktop" / L".window-state.json";
}

std::vector<HWND> top_level_windows(DWORD process, const wchar_t* class_name, bool visible_only)
{
    struct Query {
        DWORD process;
        const wchar_t* class_name;
        bool visible_only;
        std::vector<HWND> found;
    } query { process, class_name, visible_only, {} };
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& q = *reinterpret_cast<Query*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != q.process || (q.visible_only && !IsWindowVisible(hwnd)))
                return TRUE;
            if (q.class_name != nullptr) {
                wchar_t name[256] = {};
                GetClassNameW(hwnd, name, 256);
                if (std::wstring_view(name) != q.class_name)
                    return TRUE;
            }
            q.found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&query));
    return query.found;
}

std::wstring window_text(HWND hwnd)
{
    wchar_t text[4096] = {};
    DWORD_PTR length = 0;
    // GetWindowTextW does not read a control in another process, while this message does, and the
    // system carries the text across. A window that hangs or does not answer within five seconds
    // gives empty text.
    if (SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &length)
        == 0)
        return {};
    // The copy is capped at what the buffer holds without its terminator, whatever length the
    // other process reported.
    return std::wstring(text, std::min<std::size_t>(length, 4095));
}

std::wstring class_of(HWND hwnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

// A launched process, ended when the scenario is done with it.
class Launched {
public:
    Launched(std::string tag, PROCESS_INFORMATION info, fs::path trace, fs::path errors)
        : m_tag(std::move(tag))
        , m_info(info)
        , m_trace(std::move(trace))
        , m_errors(std::move(errors))
    {
    }
    ~Launched()
    {
        if (running()) {
            TerminateProcess(m_info.hProcess, 1);
            WaitForSingleObject(m_info.hProcess, 10000);
        }
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    [[nodiscard]] const std::string& tag() const { return m_tag; }
    [[nodiscard]] DWORD pid() const { return m_info.dwProcessId; }
    // The program's first thread, which runs its event loop.
    [[nodiscard]] HANDLE main_thread() const { return m_info.hThread; }
    // A wait of zero milliseconds does not block. The handle becomes signalled when the process
    // ends, so a timeout means that it is still running.
    [[nodiscard]] bool running() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }

    // Reads the whole file again on each call. Line numbers taken from an earlier call stay valid
    // because the scenarios treat the trace as growing at its end.
    [[nodiscard]] std::vector<std::string> trace() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_file(m_trace));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    [[nodiscard]] std::string errors() const { return read_file(m_errors); }

    // The full exit code (Wine's status on the Linux side keeps 8 bits).
    DWORD wait_exit(Clock::duration deadline = step_deadline) const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
        // Polls through wait_until() instead of blocking on the handle, so the driver's window is
        // served meanwhile.
        const bool ended = wait_until([&] { return !running(); }, std::chrono::milliseconds(ms));
        check(ended, m_tag + " did not end" + stderr_note());
        DWORD code = 0;
        // Read after the end was confirmed; for a running process the system would report "still
        // active" as the code.
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

    [[nodiscard]] std::string stderr_note() const
    {
        const std::string text = errors();
        return text.empty() ? std::string() : " (its standard error: " + text + ")";
    }

    // The first trace line from `from` on that satisfies the condition,
    // waited for.
    std::size_t wait_trace(const std::function<bool(const std::string&)>& condition, std::size_t from,
        const std::string& what, Clock::duration deadline = step_deadline) const
    {
        std::size_t found = 0;
        const bool seen = wait_until(
            [&] {
                const auto lines = trace();
                for (std::size_t i = from; i < lines.size(); ++i) {
                    if (condition(lines[i])) {
                        found = i;
                        return true;
                    }
                }
                return !running();
            },
            deadline);
        const auto lines = trace();
        if (!seen || found >= lines.size() || !condition(lines[found])) {
            std::string dump;
            for (std::size_t i = from; i < lines.size(); ++i)
                dump += "\n    " + lines[i];
            throw Failure(m_tag + ": no trace line " + what + (running() ? "" : " (the process ended)") + stderr_note()
                + "; the trace from there:" + dump);
        }
        return found;
    }
    std::size_t wait_line(const std::string& line, std::size_t from = 0) const
    {
        return wait_trace([&](const std::string& l) { return l == line; }, from, "\"" + line + "\"");
    }

private:
    std::string m_tag;
    PROCESS_INFORMATION m_info;
    fs::path m_trace;
    fs::path m_errors;
};

struct Context {
    std::wstring scenario_exe;
    std::wstring murvo_exe;
    fs::path folder;
    // Launched processes, ended at the end in any case.
    std::vector<std::unique_ptr<Launched>> launched;
    HWND driver_window = nullptr;
    // Remarks that a scenario adds for the report; main() prints them after the result.
    std::string notes;

    Launched& launch(const std::string& tag, const std::wstring& exe, const std::vector<std::wstring>& args = {},
        std::optional<fs::path> cwd = std::nullopt)
    {
        const fs::path trace = folder / (tag + ".trace");
        const fs::path errors = folder / (tag + ".stderr");
        const fs::path directory = cwd ? *cwd : folder;
        fs::create_directories(directory);
        std::ofstream(trace, std::ios::binary).close();

        std::vector<std::wstring> arguments { exe };
        arguments.insert(arguments.end(), args.begin(), args.end());
        std::wstring command_line = murvo::windows_test::command_line(arguments);

        // The driver's environment with this launch's trace file.
        std::wstring environment;
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            if (_wcsnicmp(entry, L"MURVO_TRACE_FILE=", 17) != 0)
                environment.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(block);
        environment.append(L"MURVO_TRACE_FILE=" + trace.wstring()).push_back(L'\0');
        environment.push_back(L'\0');

        SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
        HANDLE error_file = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE null_file = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            &inherit, OPEN_EXISTING, 0, nullptr);
        check(error_file != INVALID_HANDLE_VALUE && null_file != INVALID_HANDLE_VALUE,
            "cannot make the standard handles of " + tag);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = null_file;
        startup.hStdOutput = null_file;
        startup.hStdError = error_file;
        PROCESS_INFORMATION info {};
        const BOOL created = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
            CREATE_UNICODE_ENVIRONMENT, environment.data(), directory.c_str(), &startup, &info);
        const DWORD error = GetLastError();
        CloseHandle(error_file);
        CloseHandle(null_file);
        check(created != FALSE, "cannot launch " + tag + " (" + narrow(exe) + "): error " + std::to_string(error));
        launched.push_back(std::make_unique<Launched>(tag, info, trace, errors));
        return *launched.back();
    }

    Launched& launch_program(
        const std::string& tag, const std::vector<std::wstring>& args = {}, std::optional<fs::path> cwd = std::nullopt)
    {
        return launch(tag, scenario_exe, args, std::move(cwd));
    }

    // A window of the driver's own in front of everything, so that the
    // program's window is in the background.
    void take_foreground()
    {
        if (driver_window == nullptr) {
            WNDCLASSEXW window_class {};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = DefWindowProcW;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"MurvoDriverWindow";
            RegisterClassExW(&window_class);
            driver_window = CreateWindowExW(0, L"MurvoDriverWindow", L"driver", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                20, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            check(driver_window != nullptr, "cannot make the driver's window");
        }
        ShowWindow(driver_window, SW_SHOW);
        check(wait_until([&] {
            SetForegroundWindow(driver_window);
            return GetForegroundWindow() == driver_window;
        }),
            "the driver's window did not come to the foreground");
    }
};

// The program's main window, once it is shown, its page has reported the
// start page's title, the tray icon is there and the hand-over window (of
// this very process) can be found.
HWND wait_ready(const Launched& program)
{
    HWND main = nullptr;
    const bool ready = wait_until(
        [&] {
            if (!program.running())
                return true;
            auto windows = top_level_windows(program.pid(), main_window_class, true);
            if (windows.size() != 1)
                return false;
            HWND hand_over = FindWindowW(hand_over_class, hand_over_title);
            DWORD owner = 0;
            GetWindowThreadProcessId(hand_over, &owner);
            if (hand_over == nullptr || owner != program.pid())
                return false;
            const auto lines = program.trace();
            if (std::find(lines.begin(), lines.end(), "page title Murvo") == lines.end()
                || std::find(lines.begin(), lines.end(), "tray icon added") == lines.end())
                return false;
            main = windows.front();
            return true;
        },
        start_deadline);
    check(program.running(), program.tag() + " ended while starting" + program.stderr_note());
    check(ready && main != nullptr,
        program.tag()
            + " did not become ready (main window shown, hand-over window, "
              "tray icon, page title)"
            + program.stderr_note());
    return main;
}

HWND page_of(HWND main)
{
    HWND page = FindWindowExW(main, nullptr, page_class, nullptr);
    check(page != nullptr, "the main window holds no scripted page");
    return page;
}

// A command to the scripted page, as text.
void tell_page(HWND main, const std::string& command)
{
    COPYDATASTRUCT copy {};
    copy.cbData = static_cast<DWORD>(command.size());
    copy.lpData = const_cast<char*>(command.data());
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(
        page_of(main), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 10000, &answer);
    check(sent != 0 && answer == TRUE, "the page did not take \"" + command + "\"");
}

// Sends a hand-over message as another launch would; the answer.
std::optional<DWORD_PTR> send_hand_over(ULONG_PTR tag, const std::string& payload)
{
    HWND window = FindWindowW(hand_over_class, hand_over_title);
    check(window != nullptr, "no hand-over window");
    COPYDATASTRUCT copy {};
    copy.dwData = tag;
    copy.cbData = static_cast<DWORD>(payload.size());
    copy.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer) == 0)
        return std::nullopt;
    return answer;
}

HWND tray_window_of(const Launched& program)
{
    // Hidden windows count here, unlike in wait_ready(), and there must be exactly one.
    auto windows = top_level_windows(program.pid(), tray_window_class, false);
    check(windows.size() == 1, program.tag() + " has " + std::to_string(windows.size()) + " tray windows");
    return windows.front();
}

// The shell's callback of version 4 for one event of the icon, as the
// notification area sends it: the event and the icon's id in lParam, the
// point in wParam.
void post_tray_event(HWND tray, UINT event, POINT at)
{
    // Both parameters are packed as low word, then high word. For 1200,780 wParam is 0x030C04B0,
    // and for WM_CONTEXTMENU (0x7B) with id 1 lParam is 0x0001007B.
    PostMessageW(tray, tray_callback_message, MAKEWPARAM(at.x, at.y), MAKELPARAM(event, tray_icon_id));
}

// Where the notification area shows the icon, when the shell tells.
std::optional<POINT> tray_icon_centre(HWND tray)
{
    NOTIFYICONIDENTIFIER icon {};
    icon.cbSize = sizeof icon;
    icon.hWnd = tray;
    icon.uID = tray_icon_id;
    RECT rect {};
    if (SUCCEEDED(Shell_NotifyIconGetRect(&icon, &rect)) && rect.right > rect.left && rect.bottom > rect.top)
        return POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    // Wine's shell does not tell; its taskbar draws the first icon in the
    // rightmost square of the bar, and in the test session the program's
    // is the only icon.
    HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (bar == nullptr || !GetWindowRect(bar, &rect) || rect.bottom <= rect.top)
        return std::nullopt;
    const LONG side = rect.bottom - rect.top;
    return POINT { rect.right - side / 2, rect.top + side / 2 };
}

// How the last click reached the icon, for the report.
std::string tray_click_kind;

// A click on the icon: with the mouse where the shell shows the icon, else
// the shell's callbacks for the button's press and release, as the
// notification area sends them.
void click_tray(HWND tray, bool left)
{
    // A window over the notification area would take the click (Wine's
    // taskbar does not stay on top).
    auto at = tray_icon_centre(tray);
    HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
    const bool reachable = at && bar != nullptr && GetAncestor(WindowFromPoint(*at), GA_ROOT) == bar;
    if (reachable) {
        SetCursorPos(at->x, at->y);
        INPUT input[2] = {};
        input[0].type = INPUT_MOUSE;
        input[0].mi.dwFlags = left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
        input[1].type = INPUT_MOUSE;
        input[1].mi.dwFlags = left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
        SendInput(2, input, sizeof(INPUT));
        tray_click_kind
            = "real mouse clicks (SendInput) on the icon at " + std::to_string(at->x) + "," + std::to_string(at->y);
        return;
    }
    tray_click_kind = at ? "the shell's callbacks posted (a window covers the notification area)"
                         : "the shell's callbacks posted (the shell does not say where the icon is)";
    const POINT where { 1200, 780 };
    if (left) {
        post_tray_event(tray, WM_LBUTTONDOWN, where);
        post_tray_event(tray, WM_LBUTTONUP, where);
        post_tray_event(tray, NIN_SELECT, where);
    } else {
        post_tray_event(tray, WM_RBUTTONDOWN, where);
        post_tray_event(tray, WM_RBUTTONUP, where);
        post_tray_event(tray, WM_CONTEXTMENU, where);
    }
}

// An open popup menu is a visible top-level window of the system's menu class, so its process can
// be told from outside.
std::vector<HWND> open_menus(const Launched& program)
{
    return top_level_windows(program.pid(), menu_class, true);
}

// Opens the tray menu with a right click, checks its items, and chooses
// "Quit Murvo" with the keyboard; the program's full exit code.
DWORD quit_through_tray(const Launched& program, HWND main)
{
    click_tray(tray_window_of(program), false);
    check(wait_until([&] { return open_menus(program).size() == 1; }),
        program.tag() + ": the right click opened no menu");
    const auto lines = program.trace().size();
    tell_page(main, "menu");
    const std::size_t at = program.wait_trace(
        [](const std::string& l) { return l.starts_with("page menu "); }, lines, "with the menu's items");
    check(program.trace()[at] == "page menu Open Murvo|-|Quit Murvo",
        "the tray menu is not \"Open Murvo\", a separator, \"Quit Murvo\": " + program.trace()[at]);
    HWND menu = open_menus(program).front();
    // Down to the first item, down past the separator to the last; Enter.
    for (WPARAM key : { VK_DOWN, VK_DOWN, VK_RETURN }) {
        PostMessageW(menu, WM_KEYDOWN, key, 1);
        PostMessageW(menu, WM_KEYUP, key, 0xC0000001);
    }
    return program.wait_exit();
}

void expect_exit(const Launched& program, DWORD expected, DWORD code)
{
    check(code == expected,
        program.tag() + " ended with " + hex(code) + ", not " + hex(expected) + program.stderr_note());
}

// The second launch: ends with 0 at once and never shows a window of its
// own, nor makes the program's (its page would have been traced).
void expect_handed_over(const Launched& second)
{
    bool showed = false;
    wait_until([&] {
        if (!top_level_windows(second.pid(), nullptr, true).empty())
            showed = true;
        return !second.running();
    });
    expect_exit(second, 0, second.wait_exit());
    check(!showed, second.tag() + " showed a window of its own");
    check(second.trace().empty(),
        second.tag() + " made a window: its trace has \"" + (second.trace().empty() ? "" : second.trace().front())
            + "\"");
    check(second.errors().empty(), second.tag() + " wrote to standard error: " + second.errors());
}

bool is_foreground(HWND window)
{
    return GetForegroundWindow() == window;
}

// --- the scenarios ---------------------------------------------------------

void scenario_handover(Context& context)
{
    Launched& first = context.launch_program("A", {}, context.folder / "a");
    HWND main = wait_ready(first);
    context.take_foreground();

    const fs::path elsewhere = context.folder / L"b w\u00f6rk";
    const std::wstring spaced = (context.folder / L"some folder" / L"file name.txt").wstring();
    const std::wstring greeting = L"Gr\u00fc\u00dfe \u2603";
    Launched& second = context.launch_program("B", { L"--x", greeting, spaced }, elsewhere);
    expect_handed_over(second);

    const std::string expected_tail = " | --x | " + narrow(greeting) + " | " + narrow(spaced);
    const std::size_t at = first.wait_trace(
        [](const std::string& l) { return l.starts_with("second launch "); }, 0, "for the second launch");
    const std::string line = first.trace()[at];
    const std::string head = "second launch " + narrow(elsewhere.wstring()) + " | ";
    // The program as launched (the scripted page's or the binding's).
    const std::string program = narrow(fs::path(context.scenario_exe).filename().wstring());
    check(line.starts_with(head) && line.ends_with(expected_tail)
            && line.substr(0, line.size() - expected_tail.size()).ends_with("\\" + program),
        "the hand-over carried \"" + line + "\", not \"" + head + "<program>" + program + expected_tail + "\"");
    check(wait_until([&] { return IsWindowVisible(main) && is_foreground(main); }),
        "after the second launch the main window is not shown in front");

    // The older form of the message and a tag that is neither form: both
    // are answered TRUE, only the first is acted on.
    const std::size_t before = first.trace().size();
    auto bar = send_hand_over(1542, std::string("cwd|arg1|arg2\0ignored|more", 26));
    check(bar && *bar == TRUE, "the bar-separated hand-over was not answered TRUE");
    first.wait_line("second launch cwd | arg1 | arg2", before);
    auto unknown = send_hand_over(7, std::string("seven|x\0y", 9));
    check(unknown && *unknown == TRUE, "a hand-over of an unknown tag was not answered TRUE");
    auto marker = send_hand_over(1542, "marker|end");
    check(marker && *marker == TRUE, "the marker hand-over was not answered TRUE");
    const std::size_t end = first.wait_line("second launch marker | end", before);
    const auto lines = first.trace();
    for (std::size_t i = before; i < end; ++i)
        check(!lines[i].starts_with("second launch seven"), "a hand-over of an unknown tag was acted on: " + lines[i]);
    check(first.running(), "A ended" + first.stderr_note());
    check(first.errors().empty(), "A wrote to standard error: " + first.errors());
}

void scenario_hidden_window(Context& context)
{
    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    // The close button's message and the system menu's close (Alt+F4) each
    // hide the window, a minimize leaves it iconic; a second launch brings
    // it back, restored and in front, each time.
    struct Case {
        std::string name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        { "WM_CLOSE", [&] { PostMessageW(main, WM_CLOSE, 0, 0); }, [&] { return !IsWindowVisible(main); } },
        { "SC_CLOSE", [&] { PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0); }, [&] { return !IsWindowVisible(main); } },
        { "SC_MINIMIZE", [&] { PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
            [&] { return IsIconic(main) != FALSE; } },
    };
    int round = 0;
    for (const Case& c : cases) {
        c.act();
        check(wait_until(c.done), c.name + " did not hide or minimize the main window");
        // The process still answers, with the same window.
        DWORD_PTR answer = 0;
        check(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer) != 0 && IsWindow(main)
                && first.running(),
            c.name + ": the program did not keep running with its window" + first.stderr_note());
        check(top_level_windows(first.pid(), main_window_class, false) == std::vector<HWND> { main },
            c.name + ": the main window was replaced");
        context.take_foreground();
        Launched& second = context.launch_program("B" + std::to_string(++round));
        expect_handed_over(second);
        check(wait_until([&] { return IsWindowVisible(main) && !IsIconic(main) && is_foreground(main); }),
            "the second launch after " + c.name + " did not bring the main window back in front");
    }
    check(first.errors().empty(), "A wrote to standard error: " + first.errors());
}

// A running instance that stops answering (its loop is stuck, here
// suspended): a second launch still ends with 0 once its hand-over times
// out, without a window of its own, and the instance, answering again,
// takes the next launch as usual.
void scenario_stalled_instance(Context& context)
{
    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    // Stopped while busy, as a loop that gets stuck is, rather than while it
    // waits for messages: the system then counts A as hung.
    for (int i = 0; i < 20000; ++i)
        PostMessageW(main, WM_NULL, 0, 0);
    check(SuspendThread(first.main_thread()) != static_cast<DWORD>(-1), "cannot suspend A's event loop");
    Launched& second = context.launch_program("B");
    expect_handed_over(second);
    check(ResumeThread(first.main_thread()) != static_cast<DWORD>(-1), "cannot resume A's event loop");

    // Answered within the time limit, waited for, and not with
    // SMTO_ABORTIFHUNG: the system counts a thread as hung when it neither
    // waits for messages nor has asked for one in five seconds. Stopped
    // while busy, A is hung after the hand-over's wait and stays so after
    // the resume until its thread runs again and asks; on a busy machine
    // the question comes first and fails at once.
    DWORD_PTR answer = 0;
    check(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer) != 0 && first.running(),
        "A does not answer after its loop went on" + first.stderr_note());
    PostMessageW(main, WM_CLOSE, 0, 0);
    check(wait_until([&] { return !IsWindowVisible(main); }), "the close did not hide A's window");
    const std::size_t lines = first.trace().size();
    context.take_foreground();
    Launched& third = context.launch_program("C", { L"--after-stall" });
    expect_handed_over(third);
    first.wait_trace(
        [](const std::string& l) { return l.starts_with("second launch ") && l.ends_with(" | --after-stall"); }, lines,
        "with C's hand-over");
    check(wait_until([&] { return IsWindowVisible(main) && is_foreground(main); }),
        "C's launch did not bring A's window back in front");
    check(first.errors().empty(), "A wrote to standard error: " + first.errors());
}

void scenario_relaunch(Context& context)
{
    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    expect_exit(first, 0, quit_through_tray(first, main));
    check(first.errors().empty(), "A wrote to standard error: " + first.errors());
    check(FindWindowW(hand_over_class, hand_over_title) == nullptr, "A's hand-over window outlived it");

    // The claim is free again: a new launch takes it, and the launch after
    // that hands over to the new one.
    Launched& next = context.launch_program("C");
    wait_ready(next);
    check(next.running(), "C ended" + next.stderr_note());
    check(next.errors().empty(), "C wrote to standard error: " + next.errors());
    Launched& after = context.launch_program("D", { L"--after" });
    expect_handed_over(after);
    next.wait_trace([](const std::string& l) { return l.starts_with("second launch ") && l.ends_with(" | --after"); },
        0, "for D's hand-over to C");
}

void scenario_tray(Context& context)
{
    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    HWND tray = tray_window_of(first);
    // The icon is made at the notification area's size, from the group's
    // small image: scaled down from the window icon it would lose its lines.
    const std::string small = "tray icon image " + std::to_string(GetSystemMetrics(SM_CXSMICON)) + "x"
        + std::to_string(GetSystemMetrics(SM_CYSMICON));
    const auto lines_now = first.trace();
    const auto image_line = std::find_if(
        lines_now.begin(), lines_now.end(), [](const std::string& l) { return l.starts_with("tray icon image "); });
    check(image_line != lines_now.end() && *image_line == small,
        "the tray icon was not made at the small-icon size (\"" + small
            + "\"): " + (image_line == lines_now.end() ? std::string("no image line") : *image_line));
    PostMessageW(main, WM_CLOSE, 0, 0);
    check(wait_until([&] { return !IsWindowVisible(main); }), "the close did not hide the main window");

    click_tray(tray, true);
    check(wait_until([&] { return IsWindowVisible(main) != FALSE; }), "a left click did not show the main window");
    // A menu would have opened while the click was handled, before the
    // window was shown; a round trip to the tray's window after that.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(tray, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer);
    check(open_menus(first).empty(), "a left click opened a menu");

    PostMessageW(main, WM_CLOSE, 0, 0);
    check(wait_until([&] { return !IsWindowVisible(main); }), "the close did not hide the main window again");
    click_tray(tray, false);
    check(wait_until([&] { return open_menus(first).size() == 1; }), "a right click opened no menu");
    // Another request while the menu is open opens no second one.
    post_tray_event(tray, WM_CONTEXTMENU, POINT { 1200, 780 });
    const std::size_t lines = first.trace().size();
    tell_page(main, "menu");
    const std::size_t at = first.wait_trace(
        [](const std::string& l) { return l.starts_with("page menu "); }, lines, "with the menu's items");
    check(first.trace()[at] == "page menu Open Murvo|-|Quit Murvo",
        "the tray menu is not \"Open Murvo\", a separator, \"Quit Murvo\": " + first.trace()[at]);
    check(open_menus(first).size() == 1, "a second menu opened");
    // Escape closes it without a choice; the right click opens it again,
    // and "Quit Murvo" ends the program.
    HWND menu = open_menus(first).front();
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    check(wait_until([&] { return open_menus(first).empty(); }), "Escape did not close the menu");
    check(first.running() && !IsWindowVisible(main), "closing the menu did something");

    fs::remove(state_file());
    expect_exit(first, 0, quit_through_tray(first, main));
    check(fs::exists(state_file()), "quitting wrote no window-state file");
    check(first.errors().empty(), "A wrote to standard error: " + first.errors());
    context.notes += "tray: " + tray_click_kind;
}

void scenario_badge(Context& context)
{
    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    const auto badge = murvo::render_unread_badge();
    std::uint32_t hash = 2166136261U;
    for (std::uint8_t byte : badge.rgba)
        hash = (hash ^ byte) * 16777619U;
    const std::string badge_line = "overlay 32x32 " + hex(hash) + " 0x00000000";

    struct Case {
        std::string title;
        bool foreground;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "(3) Inbox", false, { badge_line, "flash tray 4" } },
        { "Inbox", false, { "overlay none 0x00000000", "flash stop" } },
        { "  ( 12 ) Inbox", false, { badge_line, "flash tray 4" } },
        { "(0) Inbox", false, { "overlay none 0x00000000", "flash stop" } },
        { "(5) Inbox", true, { badge_line } },
        { "Inbox", true, { "overlay none 0x00000000", "flash stop" } },
    };
    for (const Case& c : cases) {
        if (c.foreground) {
            check(wait_until([&] {
                SetForegroundWindow(main);
                return is_foreground(main);
            }),
                "the main window did not come to the foreground");
        } else {
            context.take_foreground();
        }
        const std::size_t before = first.trace().size();
        tell_page(main, "title:" + c.title);
        const std::size_t done = first.wait_line("page title " + c.title, before);
        const auto lines = first.trace();
        const std::vector<std::string> seen(
            lines.begin() + static_cast<std::ptrdiff_t>(before), lines.begin() + static_cast<std::ptrdiff_t>(done));
        std::string text;
        for (const auto& line : seen)
            text += "\n    " + line;
        check(seen == c.expected,
            "the title \"" + c.title + "\"" + (c.foreground ? " in front" : " behind") + " did this:" + text);
    }
}

// The files the scripted page writes begin so; nothing else is removed.
bool written_by_page(const fs::path& file)
{
    const std::string text = read_file(file);
    // Both phrases must be there, because this decides which files are deleted from the user's
    // real Downloads folder.
    return text.starts_with("download ") && text.find(" by process ") != std::string::npos;
}

void scenario_downloads(Context& context)
{
    const fs::path downloads = known_folder(FOLDERID_Downloads);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(downloads, ignored)) {
        if (entry.is_regular_file(ignored) && written_by_page(entry.path()))
            fs::remove(entry.path(), ignored);
    }

    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    struct Case {
        std::string suggested;
        std::optional<std::wstring> expected; // the name, when it is fixed
    };
    const std::vector<Case> cases = {
        { "report.pdf", L"report.pdf" },
        { "report.pdf", L"report (1).pdf" },
        { "notes.", std::nullopt },
        { "notes.", std::nullopt },
        { "CON.txt", std::nullopt },
        { "CON.txt", std::nullopt },
    };
    std::map<fs::path, std::string> written;
    int number = 0;
    for (const Case& c : cases) {
        ++number;
        const std::size_t before = first.trace().size();
        tell_page(main, "download:" + c.suggested);
        const std::string head = "page download " + c.suggested + " -> ";
        const std::size_t at = first.wait_trace(
            [&](const std::string& l) { return l.starts_with(head); }, before, "for the download of " + c.suggested);
        const std::string line = first.trace()[at];
        check(line.ends_with(" created"), "the download of " + c.suggested + " failed: " + line);
        const fs::path path = widen(line.substr(head.size(), line.size() - head.size() - 8));
        check(path.parent_path() == downloads, "the download of " + c.suggested + " went to " + narrow(path.wstring()));
        const std::wstring name = path.filename().wstring();
        if (c.expected)
            check(name == *c.expected, "the download of " + c.suggested + " is named " + narrow(name));
        check(!name.empty() && name.back() != L'.' && name.back() != L' ',
            "the download of " + c.suggested + " has a name Windows would change: " + narrow(name));
        check(!written.contains(path), "the download of " + c.suggested + " reused " + narrow(name));
        // A regular file in the folder, not a device.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                && fs::is_regular_file(path),
            "the download of " + c.suggested + " is not a file in the folder: " + narrow(name));
        bool listed = false;
        for (const auto& entry : fs::directory_iterator(downloads))
            listed = listed || entry.path().filename() == path.filename();
        check(listed, "the download of " + c.suggested + " is not listed in the folder: " + narrow(name));
        const std::string content = "download " + std::to_string(number) + " of " + c.suggested + " by process "
            + std::to_string(first.pid()) + "\n";
        check(read_file(path) == content, "the download of " + c.suggested + " holds something else");
        written[path] = content;
        // The end of every download is announced.
        first.wait_trace([](const std::string& l) { return l == "balloon Murvo|Saved to your Downloads folder."; },
            before, "announcing the download of " + c.suggested);
    }
    // Nothing was overwritten.
    for (const auto& [path, content] : written)
        check(read_file(path) == content, narrow(path.filename().wstring()) + " was overwritten");
    std::string names;
    for (const auto& [path, content] : written)
        names += " \"" + narrow(path.filename().wstring()) + "\"";
    context.notes += "downloads named" + names;
}

// The exact bytes of the file, with its indentation and key order and no line end after the last
// brace. The last three fields are fixed because the scenario does not change them.
std::string state_text(int width, int height, int x, int y, int prev_x, int prev_y, bool maximized)
{
    auto flag = [](bool value) { return value ? "true" : "false"; };
    return "{\n  \"main\": {\n    \"width\": " + std::to_string(width) + ",\n    \"height\": " + std::to_string(height)
        + ",\n    \"x\": " + std::to_string(x) + ",\n    \"y\": " + std::to_string(y) + ",\n    \"prev_x\": "
        + std::to_string(prev_x) + ",\n    \"prev_y\": " + std::to_string(prev_y) + ",\n    \"maximized\": "
        + flag(maximized) + ",\n    \"visible\": true,\n    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}";
}

// The number after "key": in the state file's text.
std::optional<long> state_field(const std::string& text, const std::string& key)
{
    // The opening quote belongs to the pattern, so a search for "x" does not stop at "prev_x".
    // strtol then reads the digits up to the comma.
    const std::string pattern = "\"" + key + "\": ";
    const auto at = text.find(pattern);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtol(text.c_str() + at + pattern.size(), nullptr, 10);
}

void scenario_window_state(Context& context)
{
    const fs::path file = state_file();
    fs::remove(file);
    constexpr int x = 60;
    constexpr int y = 40;
    constexpr int width = 980;
    constexpr int height = 650;

    Launched& first = context.launch_program("A");
    HWND main = wait_ready(first);
    RECT before {};
    GetWindowRect(main, &before);
    RECT outer { 0, 0, width, height };
    AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW, GetDpiForWindow(main));
    check(SetWindowPos(
              main, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE)
            != FALSE,
        "cannot place the main window");
    RECT client {};
    RECT placed {};
    GetClientRect(main, &client);
    GetWindowRect(main, &placed);
    check(client.right == width && client.bottom == height && placed.left == x && placed.top == y,
        "the window was not placed as asked");
    expect_exit(first, 0, quit_through_tray(first, main));
    const std::string saved = read_file(file);
    const std::string expected = state_text(width, height, x, y, before.left, before.top, false);
    check(saved == expected, "the state file holds\n" + saved + "\nnot\n" + expected);

    // Back where it was, at that size; then maximized.
    Launched& second = context.launch_program("B");
    HWND again = wait_ready(second);
    GetClientRect(again, &client);
    GetWindowRect(again, &placed);
    check(client.right == width && client.bottom == height && placed.left == x && placed.top == y && !IsZoomed(again),
        "the window came back at " + std::to_string(placed.left) + "," + std::to_string(placed.top) + " "
            + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    PostMessageW(again, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    check(wait_until([&] { return IsZoomed(again) != FALSE; }), "the window did not maximize");
    expect_exit(second, 0, quit_through_tray(second, again));
    const std::string maximized = read_file(file);
    check(state_field(maximized, "width") == width && state_field(maximized, "height") == height
            && state_field(maximized, "prev_x") == x && state_field(maximized, "prev_y") == y
            && maximized.find("\"maximized\": true,") != std::string::npos,
        "the maximized window was saved as\n" + maximized);

    Launched& third = context.launch_program("C");
    HWND last = wait_ready(third);
    check(wait_until([&] { return IsZoomed(last) != FALSE; }), "the window did not come back maximized");
    // Restored, it has its saved size and place.
    WINDOWPLACEMENT placement {};
    placement.length = sizeof placement;
    GetWindowPlacement(last, &placement);
    PostMessageW(last, WM_SYSCOMMAND, SC_RESTORE, 0);
    const bool restored = wait_until([&] {
        GetClientRect(last, &client);
        GetWindowRect(last, &placed);
        return !IsZoomed(last) && client.right == width && client.bottom == height && placed.left == x
            && placed.top == y;
    });
    const RECT& normal = placement.rcNormalPosition;
    check(restored,
        "the restored window is at " + std::to_string(placed.left) + "," + std::to_string(placed.top) + " "
            + std::to_string(client.right) + "x" + std::to_string(client.bottom)
            + (IsZoomed(last) ? " (still maximized)" : "") + "; its placement's normal rectangle was "
            + std::to_string(normal.left) + "," + std::to_string(normal.top) + " to " + std::to_string(normal.right)
            + "," + std::to_string(normal.bottom));
}

fs::path zoom_file()
{
    return state_file().parent_path() / L".zoom.json";
}

// A log-off or shutdown saves what a Quit saves: a user who only ever
// closes the window to the tray and shuts the computer down keeps the
// window's place and the page zoom. A log-off that is cancelled changes
// nothing; one that goes ahead has saved everything by the time the
// program answers, since Windows may end it right then, and the program
// ends with 0.
void scenario_end_session(Context& context)
{
    const fs::path file = state_file();
    fs::remove(file);
    fs::remove(zoom_file());
    constexpr int x = 90;
    constexpr int y = 70;
    constexpr int width = 1000;
    constexpr int height = 660;

    Launched& program = context.launch_program("A");
    HWND main = wait_ready(program);
    RECT outer { 0, 0, width, height };
    AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW, GetDpiForWindow(main));
    check(SetWindowPos(
              main, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE)
            != FALSE,
        "cannot place the main window");
    tell_page(main, "zoom:1.5");
    program.wait_line("page zoom 1.5");
    // Closed to the tray, as the user leaves it.
    PostMessageW(main, WM_CLOSE, 0, 0);
    check(wait_until([&] { return !IsWindowVisible(main); }), "the close did not hide the main window");

    auto send = [&](UINT message, WPARAM wparam) {
        DWORD_PTR answer = 0;
        const LRESULT sent = SendMessageTimeoutW(main, message, wparam, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
        check(sent != 0, "the program did not answer the session's message " + std::to_string(message));
        return answer;
    };
    // Asked, then told that the log-off was cancelled.
    check(send(WM_QUERYENDSESSION, 0) == TRUE, "the program refused the end of the session");
    send(WM_ENDSESSION, FALSE);
    DWORD_PTR alive = 0;
    check(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &alive) != 0 && program.running(),
        "the program did not carry on after a cancelled log-off" + program.stderr_note());
    check(!fs::exists(file) && !fs::exists(zoom_file()), "a cancelled log-off saved the state");

    // Asked again, and this time it ends.
    check(send(WM_QUERYENDSESSION, 0) == TRUE, "the program refused the end of the session");
    send(WM_ENDSESSION, TRUE);
    const std::string saved = read_file(file);
    check(state_field(saved, "width") == width && state_field(saved, "height") == height && state_field(saved, "x") == x
            && state_field(saved, "y") == y,
        "when the session ended, the state file held\n" + saved);
    const std::string zoom = read_file(zoom_file());
    check(zoom.find("\"main\": 1.5") != std::string::npos, "when the session ended, the zoom file held\n" + zoom);
    expect_exit(program, 0, program.wait_exit());
    check(program.errors().empty(), "A wrote to standard error: " + program.errors());
}

// The Error dialogs of the process: task dialogs are top-level windows
// titled by the caller.
std::vector<HWND> error_dialogs(const Launched& program)
{
    // Titles are asked from the other process, so a dialog that does not answer in time is left
    // out of that poll.
    std::vector<HWND> found;
    for (HWND window : top_level_windows(program.pid(), nullptr, true)) {
        if (window_text(window) == L"Error")
            found.push_back(window);
    }
    return found;
}

void scenario_missing_webview(Context& context)
{
    const fs::path file = state_file();
    fs::remove(file);
    Launched& program = context.launch("murvo", context.murvo_exe);
    HWND dialog = nullptr;
    check(wait_until(
              [&] {
                  auto dialogs = error_dialogs(program);
                  if (!dialogs.empty())
                      dialog = dialogs.front();
                  return dialog != nullptr || !program.running();
              },
              start_deadline)
            && dialog != nullptr,
        "no Error dialog appeared" + program.stderr_note());
    check(error_dialogs(program).size() == 1, "more than one Error dialog");
    // Unowned, so that it has a taskbar button of its own: the main window
    // that could own it is hidden.
    HWND owner = GetWindow(dialog, GW_OWNER);
    check(owner == nullptr, "the Error dialog is owned by a window of class \"" + narrow(class_of(owner)) + "\"");

    // Its text, from its controls.
    std::wstring text;
    HWND ok = nullptr;
    std::vector<HWND> children;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        const std::wstring piece = window_text(child);
        text += L"[" + class_of(child) + L"] " + piece + L"\n";
        if (class_of(child) == L"Button" && (piece == L"OK" || piece == L"&OK"))
            ok = child;
    }
    const std::string readable = narrow(text);
    check(readable.find("The WebView2 runtime was not found") != std::string::npos,
        "the dialog does not say that the runtime was not found:\n" + readable);
    // The link, as its control holds it.
    check(readable.find("<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">") != std::string::npos,
        "the dialog does not link to the download page:\n" + readable);
    check(ok != nullptr, "the dialog has no OK button:\n" + readable);
    PostMessageW(ok, BM_CLICK, 0, 0);

    // It ends by fast fail, and shows no second dialog meanwhile.
    bool second_dialog = false;
    wait_until([&] {
        for (HWND other : error_dialogs(program))
            second_dialog = second_dialog || other != dialog;
        return !program.running();
    });
    const DWORD code = program.wait_exit();
    check(!second_dialog, "a second Error dialog appeared");
    expect_exit(program, fast_fail_status, code);
    const std::string errors = program.errors();
    const std::string head = "thread 'main' failed at runtime/win32/win32_app.cpp:";
    // The C runtime's standard error is a text stream: its line ends in CR LF.
    const std::string tail = ": setup hook failed: the WebView2 runtime was not found\r\n";
    bool form = errors.starts_with(head) && errors.ends_with(tail) && errors.size() > head.size() + tail.size();
    if (form) {
        // <line>:<column>, digits only.
        const std::string place = errors.substr(head.size(), errors.size() - head.size() - tail.size());
        const auto colon = place.find(':');
        form = colon != std::string::npos && colon > 0 && colon + 1 < place.size()
            && place.find_first_not_of("0123456789:") == std::string::npos
            && place.find(':', colon + 1) == std::string::npos;
    }
    check(form, "standard error is not the one fail-fast line: \"" + errors + "\"");
    check(!fs::exists(file), "the failed start wrote the window-state file");
}

// What the program answers on the command line before it starts, as the
// shell's own code spells it.
struct Answer {
    DWORD code;
    std::string text; // standard output, then standard error
};

Answer expected_answer(const std::string& argument)
{
    const std::vector<std::string> args = { "murvo", argument };
    const auto answer = murvo::answer_command_line(args);
    check(answer.has_value(), "\"" + argument + "\" is no command-line answer");
    return { static_cast<DWORD>(answer->exit_code), answer->out + answer->err };
}

// The text as a C runtime's text stream writes it to a file or pipe.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Starts murvo.exe with one argument and its standard handles set to those
// given (null, as Windows hands them to a windowed program that a command
// prompt starts), and waits for it to end; the exit code.
DWORD run_answering(const std::wstring& murvo_exe, const std::wstring& argument, HANDLE output, HANDLE errors)
{
    std::wstring command_line = quote_argument(murvo_exe) + L" " + argument;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION info {};
    check(CreateProcessW(murvo_exe.c_str(), command_line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
              nullptr, &startup, &info)
            != FALSE,
        "cannot launch murvo.exe: error " + std::to_string(GetLastError()));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(step_deadline).count();
    const DWORD waited = WaitForSingleObject(info.hProcess, static_cast<DWORD>(ms));
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(info.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    check(waited == WAIT_OBJECT_0, "murvo.exe " + narrow(argument) + " did not end");
    return code;
}

std::string read_pipe(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0)
        text.append(buffer, got);
    return text;
}

// The rows of this process's console down to its cursor, each without the
// spaces that fill it, joined by "\n".
std::string console_text()
{
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    check(screen != INVALID_HANDLE_VALUE, "cannot open the console's screen buffer");
    CONSOLE_SCREEN_BUFFER_INFO info {};
    const bool read_info = GetConsoleScreenBufferInfo(screen, &info) != FALSE;
    std::string text;
    const SHORT last = info.dwCursorPosition.X == 0 ? info.dwCursorPosition.Y - 1 : info.dwCursorPosition.Y;
    for (SHORT row = 0; read_info && row <= last; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), COORD { 0, row }, &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        text += narrow(cells) + "\n";
    }
    CloseHandle(screen);
    check(read_info, "cannot read the console's screen buffer");
    return text;
}

// The driver started again in a console of its own, as a command prompt
// is: it runs murvo.exe with one argument and writes the exit code and
// what its console then shows into a file.
//   murvo_driver console-probe <murvo.exe> <argument> <result file>
int console_probe(const std::wstring& murvo_exe, const std::wstring& argument, const fs::path& result)
{
    const DWORD code = run_answering(murvo_exe, argument, nullptr, nullptr);
    std::ofstream(result, std::ios::binary) << code << "\n" << console_text();
    return 0;
}

// The answers to --version, --help and an unknown option reach whoever
// started the program: through the pipes its parent handed it, and in the
// console of a parent that has one (a command prompt), which a windowed
// program is not given by itself.
void scenario_console(Context& context)
{
    const std::vector<std::wstring> arguments = { L"--version", L"--help", L"--no-such-option" };
    for (const std::wstring& argument : arguments) {
        const Answer expected = expected_answer(narrow(argument));
        SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
        HANDLE out_read = nullptr;
        HANDLE out_write = nullptr;
        HANDLE err_read = nullptr;
        HANDLE err_write = nullptr;
        check(CreatePipe(&out_read, &out_write, &inherit, 65536) != FALSE
                && CreatePipe(&err_read, &err_write, &inherit, 65536) != FALSE,
            "cannot make the pipes");
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
        const DWORD code = run_answering(context.murvo_exe, argument, out_write, err_write);
        CloseHandle(out_write);
        CloseHandle(err_write);
        const std::string out = read_pipe(out_read);
        const std::string err = read_pipe(err_read);
        CloseHandle(out_read);
        CloseHandle(err_read);
        check(code == expected.code, "through pipes, murvo.exe " + narrow(argument) + " ended with " + hex(code));
        check(out + err == with_crlf(expected.text),
            "through pipes, murvo.exe " + narrow(argument) + " printed \"" + out + "\" and \"" + err + "\"");
    }

    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (const std::wstring& argument : arguments) {
        const Answer expected = expected_answer(narrow(argument));
        const fs::path result = context.folder / (L"console" + argument + L".txt");
        const std::wstring& murvo_exe = context.murvo_exe;
        std::wstring command_line = quote_argument(self) + L" console-probe " + quote_argument(murvo_exe) + L" "
            + argument + L" " + quote_argument(result.wstring());
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info {};
        check(CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                  &startup, &info)
                != FALSE,
            "cannot start the console probe: error " + std::to_string(GetLastError()));
        auto probe = std::make_unique<Launched>("console probe", info, fs::path(), fs::path());
        const DWORD probe_code = probe->wait_exit();
        check(probe_code == 0, "the console probe ended with " + hex(probe_code));
        const std::string text = read_file(result);
        const auto line_end = text.find('\n');
        check(line_end != std::string::npos, "the console probe wrote no result");
        const std::string code = text.substr(0, line_end);
        const std::string shown = text.substr(line_end + 1);
        check(code == std::to_string(expected.code),
            "in a console, murvo.exe " + narrow(argument) + " ended with " + code);
        check(shown == expected.text,
            "in a console, murvo.exe " + narrow(argument) + " showed \"" + shown + "\", not \"" + expected.text + "\"");
    }
}

// The optional header of an executable, read from its file as the loader
// reads it.
IMAGE_OPTIONAL_HEADER64 optional_header(const std::wstring& exe)
{
    const std::string image = read_file(exe);
    IMAGE_DOS_HEADER dos {};
    check(image.size() >= sizeof dos, "the executable is cut short");
    std::memcpy(&dos, image.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt {};
    const auto at = static_cast<std::size_t>(dos.e_lfanew);
    check(dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 && at + sizeof nt <= image.size(),
        "the executable has no PE header");
    std::memcpy(&nt, image.data() + at, sizeof nt);
    check(nt.Signature == IMAGE_NT_SIGNATURE && nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC,
        "the executable is not a 64-bit PE image");
    return nt.OptionalHeader;
}

void scenario_resources(Context& context)
{
    // A windowed program whose main thread reserves 1 MiB of stack, as
    // Windows programs usually do.
    const IMAGE_OPTIONAL_HEADER64 header = optional_header(context.murvo_exe);
    check(header.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
        "murvo.exe is not a windowed program (subsystem " + std::to_string(header.Subsystem) + ")");
    check(header.SizeOfStackReserve == 1048576,
        "the main thread reserves " + std::to_string(header.SizeOfStackReserve) + " bytes of stack, not 1 MiB");

    HMODULE module
        = LoadLibraryExW(context.murvo_exe.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    check(module != nullptr, "cannot load murvo.exe as data: error " + std::to_string(GetLastError()));
    std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> owner(module, FreeLibrary);
    auto resource = [&](LPCWSTR type, LPCWSTR name) -> std::string_view {
        HRSRC found = FindResourceW(module, name, type);
        check(found != nullptr, "a resource is missing");
        HGLOBAL loaded = LoadResource(module, found);
        return { static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found) };
    };

    // The version block.
    std::string_view version = resource(RT_VERSION, MAKEINTRESOURCEW(1));
    std::string copy(version);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    check(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) != FALSE && fixed != nullptr
            && size >= sizeof(VS_FIXEDFILEINFO),
        "the version block has no fixed part");
    check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00040000
            && fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00040000,
        "the fixed version is not 1.0.4.0");

    // The icon group: a header of three words, then 14 bytes per image.
    std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
    check(group.size() >= 6, "the icon group is cut short");
    auto word = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(group[at]))
            | static_cast<unsigned>(static_cast<unsigned char>(group[at + 1])) << 8;
    };
    const unsigned count = word(4);
    check(group.size() == 6 + 14 * count, "the icon group's size does not fit its count");
    std::vector<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const auto width = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.push_back(width == 0 ? 256 : width);
    }
    std::sort(sizes.begin(), sizes.end());
    check(sizes == std::vector<unsigned> { 16, 24, 32, 48, 64, 256 }, "the icon group's images are not 16 to 256");

    std::string_view manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    check(manifest.find("Microsoft.Windows.Common-Controls") != std::string_view::npos
            && manifest.find("6.0.0.0") != std::string_view::npos,
        "the manifest does not ask for version 6 of the common controls");
}

// Ends a program left over from an earlier run, which would hold the claim.
void end_leftovers()
{
    // Without this, a launch would hand over to the old instance and end, and wait_ready() would
    // fail.
    HWND window = FindWindowW(hand_over_class, hand_over_title);
    if (window == nullptr)
        return;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process)) {
        TerminateProcess(handle, 1);
        // The wait makes sure that the old process is gone before the scenario starts its own. If
        // it could not be opened, the scenario goes on without this.
        WaitForSingleObject(handle, 10000);
        CloseHandle(handle);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string_view(argv[1]) == "console-probe") {
        try {
            return console_probe(widen(argv[2]), widen(argv[3]), fs::path(widen(argv[4])));
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "console probe failed: %s\n", failure.what());
            return 1;
        }
    }
    if (argc != 4) {
        std::fputs("usage: murvo_driver <scenario> <murvo_scenario.exe> <murvo.exe>\n", stderr);
        return 2;
    }
    const std::map<std::string, void (*)(Context&)> scenarios = {
        { "handover", scenario_handover },
        { "hidden_window", scenario_hidden_window },
        { "relaunch", scenario_relaunch },
        { "stalled_instance", scenario_stalled_instance },
        { "tray", scenario_tray },
        { "badge", scenario_badge },
        { "downloads", scenario_downloads },
        { "window_state", scenario_window_state },
        { "missing_webview", scenario_missing_webview },
        { "resources", scenario_resources },
        { "console", scenario_console },
        { "end_session", scenario_end_session },
    };
    const auto found = scenarios.find(argv[1]);
    if (found == scenarios.end()) {
        std::fprintf(stderr, "murvo_driver: no scenario \"%s\"\n", argv[1]);
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The driver must be able to hand the foreground to the program.
    SetProcessDPIAware();

    Context context;
    context.scenario_exe = windows_path(argv[2]);
    context.murvo_exe = windows_path(argv[3]);
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    context.folder
        = fs::path(temp) / (L"murvo-scenario-" + widen(argv[1]) + L"-" + std::to_wstring(GetCurrentProcessId()));
    int status = 0;
    const auto start = Clock::now();
    try {
        end_leftovers();
        fs::remove_all(context.folder);
        fs::create_directories(context.folder);
        found->second(context);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "scenario %s failed: %s\n", argv[1], failure.what());
        status = 1;
    }
    context.launched.clear();
    if (context.driver_window != nullptr)
        DestroyWindow(context.driver_window);
    if (status == 0) {
        std::error_code ignored;
        fs::remove_all(context.folder, ignored);
    } else {
        std::fprintf(stderr, "  its files: %s\n", narrow(context.folder.wstring()).c_str());
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("scenario %s %s in %.1f s%s%s\n", argv[1], status == 0 ? "passed" : "FAILED", seconds,
        context.notes.empty() ? "" : "; ", context.notes.c_str());
    return status;
}
