// The program as it ships, with two differences made before it runs: its
// windows hold a scripted page instead of the system webview (which Wine
// does not have), and what the backend does is written, one line each, to
// the file that MURVO_TRACE_FILE names.
//
// Built as murvo_scenario_standin, the windows hold the real binding of the
// system webview instead, over the stand-in engine (in the loader's place
// beside the program), and the scripted page is a window of no size that
// turns the same commands into the stand-in's events: the page's title, a
// download, written by the engine into what the binding chooses. The start
// page loads with the title "Murvo" once the webview is ready.
//
// The scripted page is a child window of the main window's client area that
// the driver commands with WM_COPYDATA (UTF-8 text):
//   title:<text>      the page's document title becomes <text>
//   download:<name>   a download of a file suggested as <name>, written into
//                     the destination the program chooses, never over a file
//   zoom:<level>      the page zoom is set to <level>, as the zoom keys set it
//   close             the window is asked to close, as its close button does
//   menu              the items of this thread's open popup menu are traced
// Each command is acted on from the event loop and ends with a "page ..."
// line in the trace, so that the driver knows when it has been done.

#include "lib.h"
#include "win32_backend.h"

#include <murvo/web/utf8.h>

#ifdef MURVO_SCENARIO_STANDIN
#include "standin_engine.h"

#include <WebView2.h>

#include <vector>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace win32 = murvo::runtime::win32;

namespace {

constexpr wchar_t page_class_name[] = L"MurvoScriptedPage";
constexpr UINT WM_PAGE_COMMAND = WM_APP + 40;
// The title a loaded start page reports.
constexpr std::string_view start_page_title = "Murvo";

class ScriptedPage;

#ifdef MURVO_SCENARIO_STANDIN
// The binding's own trace: read here, not written to the file, where the
// scenarios expect only what the backend does for the program.
std::mutex engine_lines_lock;
std::vector<std::string> engine_lines;

std::string last_engine_line(std::string_view prefix)
{
    std::lock_guard guard(engine_lines_lock);
    for (auto it = engine_lines.rbegin(); it != engine_lines.rend(); ++it) {
        if (it->starts_with(prefix))
            return *it;
    }
    return {};
}
#endif

std::string text_of(std::wstring_view text)
{
    return murvo::web::utf16_to_utf8_replacing(text);
}

class ScriptedPage final : public win32::WebviewContent {
public:
    explicit ScriptedPage(win32::Win32Window& window, std::unique_ptr<win32::WebviewContent> engine = {})
        : m_window(window)
        , m_engine(std::move(engine))
    {
    }
    ~ScriptedPage() override
    {
        if (m_hwnd != nullptr) {
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            DestroyWindow(m_hwnd);
        }
    }
    ScriptedPage(const ScriptedPage&) = delete;
    ScriptedPage& operator=(const ScriptedPage&) = delete;

    bool create()
    {
        static const bool registered = [] {
            WNDCLASSEXW page_class {};
            page_class.cbSize = sizeof page_class;
            page_class.lpfnWndProc = procedure;
            page_class.hInstance = GetModuleHandleW(nullptr);
            page_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            page_class.lpszClassName = page_class_name;
            return RegisterClassExW(&page_class) != 0;
        }();
        if (!registered)
            return false;
        RECT client {};
        GetClientRect(m_window.hwnd(), &client);
        // Over the engine's page, the commands' window takes no room.
        if (m_engine)
            client = {};
        m_hwnd = CreateWindowExW(0, page_class_name, L"", WS_CHILD | (m_engine ? 0 : WS_VISIBLE), 0, 0, client.right,
            client.bottom, m_window.hwnd(), nullptr, GetModuleHandleW(nullptr), this);
        if (m_hwnd == nullptr)
            return false;
        // The start page reports its title once it has loaded, which is
        // after the window was made.
        if (!m_engine)
            run_later("title:" + std::string(start_page_title));
        return true;
    }

    // The engine's page is ready: the start page loads.
    void engine_ready() { run_later("start"); }

    void resize(const RECT& client) override
    {
        if (m_engine)
            return m_engine->resize(client);
        if (m_hwnd != nullptr)
            MoveWindow(m_hwnd, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    }
    void visibility_changed(bool visible) override
    {
        if (m_engine)
            m_engine->visibility_changed(visible);
    }
    void parent_moved() override
    {
        if (m_engine)
            m_engine->parent_moved();
    }
    void focus() override
    {
        if (m_engine)
            m_engine->focus();
    }
    void scale_changed() override
    {
        if (m_engine)
            m_engine->scale_changed();
    }
    murvo::runtime::Result<double> zoom_level() const override
    {
        if (m_engine)
            return m_engine->zoom_level();
        return m_zoom;
    }
    murvo::runtime::Status set_zoom_level(double level) override
    {
        if (m_engine)
            return m_engine->set_zoom_level(level);
        m_zoom = level;
        return {};
    }

private:
    void run_later(std::string command)
    {
        PostMessageW(m_hwnd, WM_PAGE_COMMAND, 0, reinterpret_cast<LPARAM>(new std::string(std::move(command))));
    }

    void run(std::string_view command)
    {
#ifdef MURVO_SCENARIO_STANDIN
        if (m_engine && command == "start") {
            const std::string start = "https://murvo.localhost/index.html";
            const char* hops[] = { start.c_str() };
            const int loaded = standin_navigate(hops, 1, 0, std::string(start_page_title).c_str());
            win32::trace(loaded == STANDIN_LOADED ? "page title " + std::string(start_page_title)
                                                  : "page start failed " + std::to_string(loaded));
            return;
        }
        if (m_engine && command.starts_with("title:")) {
            const std::string title(command.substr(6));
            const int result = standin_set_title(title.c_str());
            win32::trace(result == STANDIN_OK ? "page title " + title : "page title failed " + std::to_string(result));
            return;
        }
        if (m_engine && command.starts_with("download:"))
            return engine_download(command.substr(9));
#endif
        if (command.starts_with("title:")) {
            const std::string_view title = command.substr(6);
            m_window.report_document_title(title);
            win32::trace("page title " + std::string(title));
        } else if (command.starts_with("download:")) {
            download(command.substr(9));
        } else if (command.starts_with("zoom:")) {
            // As the zoom keys set it, through the window.
            const std::string level(command.substr(5));
            const bool set = static_cast<bool>(m_window.set_zoom_level(std::strtod(level.c_str(), nullptr)));
            win32::trace("page zoom " + std::string(set ? "" : "refused ") + level);
        } else if (command == "close") {
            PostMessageW(m_window.hwnd(), WM_CLOSE, 0, 0);
            win32::trace("page close");
        } else {
            win32::trace("page unknown command " + std::string(command));
        }
    }

    // The items of the popup menu open on this thread, as "a|-|b".
    static void trace_open_menu()
    {
        struct Found {
            std::string items;
            bool open = false;
        } found;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(hwnd, name, 16);
                if (std::wstring_view(name) != L"#32768" || !IsWindowVisible(hwnd))
                    return TRUE;
                auto& out = *reinterpret_cast<Found*>(data);
                out.open = true;
                auto* menu = reinterpret_cast<HMENU>(SendMessageW(hwnd, MN_GETHMENU, 0, 0));
                const int count = menu != nullptr ? GetMenuItemCount(menu) : -1;
                for (int i = 0; i < count; ++i) {
                    if (i > 0)
                        out.items += "|";
                    MENUITEMINFOW info {};
                    info.cbSize = sizeof info;
                    info.fMask = MIIM_FTYPE;
                    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
                    if ((info.fType & MFT_SEPARATOR) != 0) {
                        out.items += "-";
                        continue;
                    }
                    wchar_t label[128] = {};
                    GetMenuStringW(menu, static_cast<UINT>(i), label, 128, MF_BYPOSITION);
                    out.items += text_of(label);
                }
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        win32::trace(found.open ? "page menu " + found.items : std::string("page menu none"));
    }

    void download(std::string_view suggested)
    {
        murvo::runtime::DownloadRequest request;
        request.url = "https://murvo.app/files/" + std::string(suggested);
        std::filesystem::path folder;
        if (auto downloads = proposed_folder())
            folder = *downloads;
        request.destination = folder / murvo::web::utf8_to_wide(suggested);
        if (m_window.hooks().download_requested)
            m_window.hooks().download_requested(request);

        // Written only where nothing is: a download never replaces a file.
        HANDLE file = CreateFileW(
            request.destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool written = false;
        DWORD error = 0;
        if (file != INVALID_HANDLE_VALUE) {
            ++m_downloads;
            const std::string bytes = "download " + std::to_string(m_downloads) + " of " + std::string(suggested)
                + " by process " + std::to_string(GetCurrentProcessId()) + "\n";
            DWORD count = 0;
            written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) != FALSE
                && count == bytes.size();
            if (!written)
                error = GetLastError();
            CloseHandle(file);
        } else {
            error = GetLastError();
        }
        murvo::runtime::DownloadOutcome outcome;
        outcome.url = request.url;
        if (written)
            outcome.path = request.destination;
        outcome.success = written;
        if (m_window.hooks().download_finished)
            m_window.hooks().download_finished(outcome);
        win32::trace("page download " + std::string(suggested) + " -> " + text_of(request.destination.native())
            + (written ? std::string(" created") : " failed " + std::to_string(error)));
    }

#ifdef MURVO_SCENARIO_STANDIN
    // The engine downloads the file into the path the binding gives it; the
    // binding moves it where the program's hook chose.
    void engine_download(std::string_view suggested)
    {
        ++m_downloads;
        const std::string url = "https://murvo.app/files/" + std::string(suggested);
        const std::string bytes = "download " + std::to_string(m_downloads) + " of " + std::string(suggested)
            + " by process " + std::to_string(GetCurrentProcessId()) + "\n";
        const int state = standin_download(
            url.c_str(), std::string(suggested).c_str(), "application/octet-stream", bytes.data(), bytes.size(), 0);
        const std::string head = "webview download " + url + " -> ";
        const std::string line = last_engine_line(head);
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && !line.empty())
            win32::trace("page download " + std::string(suggested) + " -> " + line.substr(head.size()) + " created");
        else
            win32::trace("page download " + std::string(suggested) + " -> ? failed " + std::to_string(state));
    }
#endif

    // The engine proposes the Downloads folder of the backend's paths, as
    // the system webview proposes the user's Downloads folder.
    static std::optional<std::filesystem::path> proposed_folder()
    {
        auto folder = win32::make_paths("orvi.murvo.desktop")->download_dir();
        if (!folder)
            return std::nullopt;
        return *folder;
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<ScriptedPage*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<ScriptedPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
        case WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (self == nullptr || copy == nullptr)
                return FALSE;
            std::string command(static_cast<const char*>(copy->lpData), copy->cbData);
            if (command == "menu") {
                // Asked while the menu's own loop runs, which is the one
                // place it can be read from.
                trace_open_menu();
                return TRUE;
            }
            // Acted on from the loop, as a page's events reach the program,
            // not inside the driver's call.
            self->run_later(std::move(command));
            return TRUE;
        }
        case WM_PAGE_COMMAND: {
            std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(lparam));
            if (self != nullptr)
                self->run(*command);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
    }

    win32::Win32Window& m_window;
    std::unique_ptr<win32::WebviewContent> m_engine;
    double m_zoom = 1.0;
    HWND m_hwnd = nullptr;
    int m_downloads = 0;
};

#ifdef MURVO_SCENARIO_STANDIN
// The system webview's engine, with the commands' window in each window.
class StandinScenarioEngine final : public win32::WebviewEngine {
public:
    murvo::runtime::Result<std::unique_ptr<win32::WebviewContent>> create(
        win32::Win32Window& window, win32::ContentReady ready) override
    {
        auto page_ready = std::make_shared<ScriptedPage*>(nullptr);
        auto content = m_system->create(window, [ready, page_ready](murvo::runtime::Status status) {
            const bool ok = static_cast<bool>(status);
            ready(std::move(status));
            if (ok && *page_ready != nullptr)
                (*page_ready)->engine_ready();
        });
        if (!content)
            return content.error();
        auto page = std::make_unique<ScriptedPage>(window, std::move(*content));
        if (!page->create())
            return murvo::runtime::Error { "cannot create the commands' window: "
                + win32::system_error_text(GetLastError()) };
        *page_ready = page.get();
        return std::unique_ptr<win32::WebviewContent>(std::move(page));
    }

private:
    std::unique_ptr<win32::WebviewEngine> m_system = win32::make_system_webview_engine();
};
#endif

class ScriptedEngine final : public win32::WebviewEngine {
public:
    murvo::runtime::Result<std::unique_ptr<win32::WebviewContent>> create(
        win32::Win32Window& window, win32::ContentReady ready) override
    {
        auto page = std::make_unique<ScriptedPage>(window);
        if (!page->create())
            return murvo::runtime::Error { "cannot create the scripted page: "
                + win32::system_error_text(GetLastError()) };
        ready({});
        return std::unique_ptr<win32::WebviewContent>(std::move(page));
    }
};

void trace_to_file()
{
    const wchar_t* name = _wgetenv(L"MURVO_TRACE_FILE");
    if (name == nullptr || *name == L'\0')
        return;
    std::FILE* file = _wfopen(name, L"ab");
    if (file == nullptr)
        return;
    // The file stays open to the end of the process; every line is flushed,
    // since the process may end by fast fail.
    win32::set_trace_sink([file, lock = std::make_shared<std::mutex>()](std::string_view line) {
#ifdef MURVO_SCENARIO_STANDIN
        if (line.starts_with("webview ")) {
            std::lock_guard guard(engine_lines_lock);
            engine_lines.emplace_back(line);
            return;
        }
#endif
        std::lock_guard guard(*lock);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fflush(file);
    });
}

} // namespace

int main(int argc, char** argv)
{
    murvo::runtime::set_process_arguments(argc, argv);
#ifdef MURVO_SCENARIO_STANDIN
    win32::use_webview_engine(std::make_unique<StandinScenarioEngine>());
#else
    win32::use_webview_engine(std::make_unique<ScriptedEngine>());
#endif
    trace_to_file();
    murvo::run();
}
