// The single-instance service: the claim and the hand-over window of the
// first instance, the messages it accepts and when it acts on them, the
// release on exit, and a real second launch (this program started again as
// a child) that hands over and ends with code 0.

#include "../../runtime/win32/win32_backend.h"
#include "command_line_quoting.h"

#include <murvo/web/utf8.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace murvo::runtime;
using namespace murvo::runtime::win32;

namespace {

// Set in the environment of the child that plays the second launch: the
// identifier whose instance it hands over to.
constexpr const wchar_t* child_variable = L"MURVO_TEST_SECOND_LAUNCH";

struct SecondLaunch {
    AppHandle* app = nullptr;
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};

// A name of this test's own, so that no other process's instance and no
// earlier test's claim is found.
std::string unique_identifier()
{
    static std::atomic<int> counter { 0 };
    return "orvi.murvo.desktop.si-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

AppConfig config_for(const std::string& identifier)
{
    AppConfig config;
    config.product_name = "Murvo test";
    config.identifier = identifier;
    config.main_window_label = "main";
    return config;
}

// A Win32 application with the single-instance service alone, whose
// callback records every second launch.
struct Instance {
    explicit Instance(const std::string& identifier)
    {
        AppBuilder::Parts parts;
        parts.services.push_back(
            make_single_instance_service([this](AppHandle& handle, std::vector<std::string> args, std::string cwd) {
                launches.push_back({ &handle, std::move(args), std::move(cwd) });
            }));
        app = std::make_unique<Win32App>(std::move(parts), config_for(identifier));
    }

    // Runs the loop until the work queued so far has run, then exits it (the
    // services hear of the exit).
    void run_queue_and_exit()
    {
        app->post([this] { app->exit(0); });
        EXPECT_EQ(app->run_event_loop(), 0);
    }

    std::unique_ptr<Win32App> app;
    std::vector<SecondLaunch> launches;
};

HWND find_hand_over_window(const std::string& identifier)
{
    return FindWindowW(wide(identifier + "-sic").c_str(), wide(identifier + "-siw").c_str());
}

// Whether a new mutex of the claim's name would be the first one.
bool claim_is_free(const std::string& identifier)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(identifier + "-sim").c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex != nullptr)
        CloseHandle(mutex);
    return mutex != nullptr && !existed;
}

LRESULT send_copy_data(HWND window, ULONG_PTR tag, const std::string& bytes)
{
    COPYDATASTRUCT copy {};
    copy.dwData = tag;
    copy.cbData = static_cast<DWORD>(bytes.size());
    copy.lpData = bytes.empty() ? nullptr : const_cast<char*>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

TEST(SingleInstance, FirstLaunchClaimsAndShowsTheHandOverWindow)
{
    const std::string identifier = unique_identifier();
    Instance first(identifier);
    ASSERT_TRUE(first.app->initialize()) << "the first launch must start";

    HWND window = find_hand_over_window(identifier);
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, GetCurrentProcessId());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), 0x080800A0U);
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    EXPECT_EQ(
        static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS), 0x90000000U);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    // Created at 0,0 (its size is raised to the smallest a window without
    // a style may have, which a layered window without attributes never
    // draws).
    RECT rect {};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);

    // The claim is the mutex, owned by the thread that made it: another
    // thread cannot take it.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(identifier + "-sim").c_str());
    ASSERT_NE(mutex, nullptr);
    DWORD wait = WAIT_FAILED;
    std::thread([&] { wait = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(wait, static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(mutex);

    // Closing it from outside leaves it alone.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));

    first.run_queue_and_exit();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(find_hand_over_window(identifier), nullptr);
    EXPECT_TRUE(claim_is_free(identifier));

    // The next launch claims again, as a first launch.
    Instance next(identifier);
    ASSERT_TRUE(next.app->initialize());
    EXPECT_NE(find_hand_over_window(identifier), nullptr);
    EXPECT_FALSE(claim_is_free(identifier));
    next.run_queue_and_exit();
    EXPECT_TRUE(claim_is_free(identifier));
}

struct MessageCase {
    const char* name;
    ULONG_PTR tag;
    std::string bytes;
    std::optional<std::pair<std::string, std::vector<std::string>>> expected; // cwd, args
};

TEST(SingleInstance, HandOverMessagesReachTheCallbackOnlyFromTheQueue)
{
    using namespace std::string_literals;
    const std::vector<MessageCase> cases = {
        { "nul-separated, non-ASCII", 1543,
            "C:\\Users\\Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC"s + '\0' + "C:\\murvo.exe" + '\0'
                + "caf\xC3\xA9 \xE2\x98\x95" + '\0' + "" + '\0' + "a|b",
            std::pair { "C:\\Users\\Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC"s,
                std::vector<std::string> { "C:\\murvo.exe", "caf\xC3\xA9 \xE2\x98\x95", "", "a|b" } } },
        { "nul-separated, ill-formed UTF-8 replaced", 1543, "C:\\x\xFF"s + '\0' + "\xC3",
            std::pair { "C:\\x\xEF\xBF\xBD"s, std::vector<std::string> { "\xEF\xBF\xBD" } } },
        { "nul-separated, empty", 1543, "", std::pair { ""s, std::vector<std::string> {} } },
        { "bar-separated, ends at its first NUL", 1542, "C:\\d|murvo.exe|--x"s + '\0' + "ignored|more",
            std::pair { "C:\\d"s, std::vector<std::string> { "murvo.exe", "--x" } } },
        { "unknown tag", 7, "C:\\d"s + '\0' + "murvo.exe", std::nullopt },
        { "the other form's neighbour", 1544, "C:\\d"s + '\0' + "murvo.exe", std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string identifier = unique_identifier();
        Instance first(identifier);
        ASSERT_TRUE(first.app->initialize());
        HWND window = find_hand_over_window(identifier);
        ASSERT_NE(window, nullptr);

        EXPECT_EQ(send_copy_data(window, row.tag, row.bytes), TRUE);
        // Never inside the message: the sender may have caught this thread
        // in the middle of something else.
        EXPECT_TRUE(first.launches.empty());

        first.run_queue_and_exit();
        if (row.expected) {
            ASSERT_EQ(first.launches.size(), 1U);
            EXPECT_EQ(first.launches[0].app, first.app.get());
            EXPECT_EQ(first.launches[0].cwd, row.expected->first);
            EXPECT_EQ(first.launches[0].args, row.expected->second);
        } else {
            EXPECT_TRUE(first.launches.empty());
        }
    }
}

TEST(SingleInstance, LaterLaunchInTheSameSessionHandsOverAndAsksToExit)
{
    set_process_arguments(0, nullptr);
    const std::string identifier = unique_identifier();
    Instance first(identifier);
    ASSERT_TRUE(first.app->initialize());

    // A later launch's service, run by hand: a whole application would end
    // this process when told to exit.
    auto later = make_single_instance_service([](AppHandle&, std::vector<std::string>, std::string) {
        ADD_FAILURE() << "a later launch never receives hand-overs";
    });
    Instance other(identifier);
    auto startup = later->initialize(*other.app);
    ASSERT_TRUE(startup);
    EXPECT_EQ(*startup, Service::Startup::ExitNow);
    EXPECT_TRUE(first.launches.empty());

    std::wstring cwd(MAX_PATH, L'\0');
    cwd.resize(GetCurrentDirectoryW(MAX_PATH, cwd.data()));
    first.run_queue_and_exit();
    ASSERT_EQ(first.launches.size(), 1U);
    EXPECT_EQ(first.launches[0].cwd, narrow(cwd));
    EXPECT_EQ(first.launches[0].args, process_arguments());
    EXPECT_FALSE(process_arguments().empty());
    // The later launch holds nothing: with the first gone, the name is free.
    EXPECT_TRUE(claim_is_free(identifier));
}

TEST(SingleInstance, ClaimWithoutAWindowStartsAnIndependentInstance)
{
    const std::string identifier = unique_identifier();
    // The claim exists, but nobody shows the window (its holder is still
    // starting, or is gone and a stray handle keeps the name).
    HANDLE stray = CreateMutexW(nullptr, FALSE, wide(identifier + "-sim").c_str());
    ASSERT_NE(stray, nullptr);
    Instance second(identifier);
    ASSERT_TRUE(second.app->initialize());
    EXPECT_EQ(find_hand_over_window(identifier), nullptr);
    CloseHandle(stray);
    // It did not keep a handle to the name either.
    EXPECT_TRUE(claim_is_free(identifier));
    second.run_queue_and_exit();
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Pumps this thread's messages (the child's WM_COPYDATA arrives through
// them) until the process ends or the deadline passes.
bool wait_for_process(HANDLE process, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, static_cast<DWORD>(left.count()), QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        // Sent messages are delivered inside PeekMessageW; the posted ones
        // (the queue's wake-up) are left for the loop.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

TEST(SingleInstance, SecondProcessHandsOverAndEndsWithZero)
{
    const std::string identifier = unique_identifier();
    Instance first(identifier);
    ASSERT_TRUE(first.app->initialize());

    // The child starts in a folder with a non-ASCII name, with non-ASCII
    // arguments, a quote and an empty one.
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0U);
    std::filesystem::path folder
        = std::filesystem::path(temp) / (L"si-" + wide(identifier) + L"-Zo\u00EB \u65E5\u672C");
    std::filesystem::create_directories(folder);

    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0U);
    const std::vector<std::wstring> args
        = { exe, L"--gtest_filter=SingleInstanceChild.*", L"--gtest_also_run_disabled_tests", L"--gtest_brief=1",
              L"caf\u00E9 \u2615 \U0001F600", L"say \"hi\"", L"", L"murvo://x?a=1&b=2" };
    std::wstring command_line = murvo::windows_test::command_line(args);

    // The child's output goes to a file, shown only when it fails.
    const std::filesystem::path output_path = folder / L"child-output.txt";
    SECURITY_ATTRIBUTES inheritable { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetEnvironmentVariableW(child_variable, wide(identifier).c_str()));
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION child {};
    const BOOL started = CreateProcessW(
        exe, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(), &startup, &child);
    SetEnvironmentVariableW(child_variable, nullptr);
    CloseHandle(output);
    ASSERT_TRUE(started) << system_error_text(GetLastError());
    CloseHandle(child.hThread);

    const bool ended = wait_for_process(child.hProcess, std::chrono::seconds(60));
    if (!ended)
        TerminateProcess(child.hProcess, 99);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(ended) << "the second launch did not end";
    EXPECT_EQ(code, 0U) << "the full exit code of the second launch; its output:\n" << read_file(output_path);
    EXPECT_TRUE(first.launches.empty()) << "the hand-over is acted on from the loop only";

    first.run_queue_and_exit();
    ASSERT_EQ(first.launches.size(), 1U);
    std::vector<std::string> expected;
    for (const auto& arg : args)
        expected.push_back(narrow(arg));
    EXPECT_EQ(first.launches[0].args, expected);
    EXPECT_EQ(first.launches[0].cwd, narrow(folder.wstring()));

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The child's part of the test above: a whole application whose build must
// end the process with 0 after handing over. Run only as that child.
TEST(SingleInstanceChild, DISABLED_HandsOverToTheRunningInstance)
{
    wchar_t identifier[256];
    const DWORD length = GetEnvironmentVariableW(child_variable, identifier, 256);
    ASSERT_GT(length, 0U);
    ASSERT_LT(length, 256U);
    set_process_arguments(0, nullptr);
    AppBuilder::Parts parts;
    parts.services.push_back(make_single_instance_service([](AppHandle&, std::vector<std::string>, std::string) {}));
    Win32App app(std::move(parts), config_for(narrow(identifier)));
    (void)app.initialize();
    ADD_FAILURE() << "the second launch went on instead of ending";
    std::exit(3);
}

} // namespace
