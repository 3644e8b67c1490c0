// What a window's pages may ask of the user's devices. The camera and the
// microphone are for the top-level documents that the program admits, and
// only once the user has said yes in a prompt over the window; the answer
// holds, per origin and kind, for the rest of the run. Everything else a
// page can ask the engine for (location, notifications through the engine's
// own API, MIDI, pointer lock, clipboard reads, sensors, local fonts,
// multiple downloads, window management) is refused without asking anyone.
//
// The engine raises a sub-frame's request on the frame first: every frame's
// request is refused there and marked handled, so that it never reaches the
// window's own event, where it could pass for the page that embeds it.

#include "webview2_binding.h"

#include <commctrl.h>

namespace murvo::runtime::win32 {

namespace {

constexpr int ALLOW_BUTTON = 100;
constexpr int DENY_BUTTON = 101;

std::optional<web::Url> source_of(ICoreWebView2* webview)
{
    LPWSTR raw = nullptr;
    return SUCCEEDED(webview->get_Source(&raw)) ? take_engine_url(raw) : std::nullopt;
}

} // namespace

void Webview2Content::subscribe_frames()
{
    listen<ICoreWebView2FrameCreatedEventHandler>(m_webview.query<ICoreWebView2_4>(IID_ICoreWebView2_4).get(),
        &ICoreWebView2_4::add_FrameCreated, &ICoreWebView2_4::remove_FrameCreated,
        IID_ICoreWebView2FrameCreatedEventHandler,
        [](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
            Com<ICoreWebView2Frame> frame;
            if (FAILED(args->get_Frame(frame.put())) || !frame)
                return S_OK;
            auto third = frame.query<ICoreWebView2Frame3>(IID_ICoreWebView2Frame3);
            if (!third)
                return S_OK;
            EventRegistrationToken token {};
            auto refuse = make_handler<ICoreWebView2FramePermissionRequestedEventHandler>(
                IID_ICoreWebView2FramePermissionRequestedEventHandler,
                [](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* request) -> HRESULT {
                    request->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                    request->put_Handled(TRUE);
                    trace("webview permission refused (sub-frame)");
                    return S_OK;
                });
            // The frame holds the handler until it goes.
            third->add_PermissionRequested(refuse.get(), &token);
            return S_OK;
        });
}

HRESULT Webview2Content::on_permission_requested(ICoreWebView2PermissionRequestedEventArgs* args)
{
    COREWEBVIEW2_PERMISSION_KIND kind {};
    args->get_PermissionKind(&kind);
    LPWSTR raw = nullptr;
    auto requester = SUCCEEDED(args->get_Uri(&raw)) ? take_engine_url(raw) : std::nullopt;
    auto document = source_of(m_webview.get());
    const MediaRequest media {
        .microphone = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
        .camera = kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA,
        .screen = false,
    };
    const WebviewHooks& hooks = m_window.hooks();
    // The request must come from the document the window shows, and the
    // program must admit that document.
    if (media.empty() || !requester || !document || requester->origin() != document->origin() || !hooks.media_allowed
        || !hooks.media_allowed(*document)) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        trace("webview permission refused " + std::to_string(static_cast<int>(kind)));
        return S_OK;
    }
    const std::string origin = document->origin();
    switch (m_media_answers.decide(origin, media)) {
    case MediaDecision::Allow:
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        trace("webview permission allowed (kept answer)");
        return S_OK;
    case MediaDecision::Deny:
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        trace("webview permission refused (kept answer)");
        return S_OK;
    case MediaDecision::Ask:
        break;
    }
    PendingPrompt pending;
    pending.args = Com<ICoreWebView2PermissionRequestedEventArgs>::retain(args);
    if (FAILED(args->GetDeferral(pending.deferral.put())) || !pending.deferral) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
    }
    pending.origin = origin;
    pending.host = std::string(document->host());
    pending.media = media;
    pending.document = m_document;
    m_prompts.push_back(std::move(pending));
    // The prompt is a modal loop of its own: it runs from the event loop's
    // top level, never inside the engine's callback.
    std::weak_ptr<Alive> alive = m_alive;
    m_window.app().post([this, alive] {
        if (!alive.expired())
            show_next_prompt();
    });
    return S_OK;
}

// One prompt at a time; the requests behind it wait their turn, and the
// answer to the first may settle them without another.
void Webview2Content::show_next_prompt()
{
    while (!m_prompting && !m_prompts.empty()) {
        PendingPrompt next = std::move(m_prompts.front());
        m_prompts.pop_front();
        MediaDecision decision = m_media_answers.decide(next.origin, next.media);
        // What the previous document asked is not the new one's to answer.
        if (next.document != m_document)
            decision = MediaDecision::Deny;
        if (decision == MediaDecision::Ask) {
            const std::wstring question = wide(media_request_question(next.host, next.media));
            const std::wstring kept
                = L"Your answer is kept until " + wide(m_window.app().config().product_name) + L" quits.";
            const TASKDIALOG_BUTTON buttons[] = { { DENY_BUTTON, L"Don't allow" }, { ALLOW_BUTTON, L"Allow" } };
            TASKDIALOGCONFIG config {};
            config.cbSize = sizeof config;
            config.hwndParent = m_window.hwnd();
            config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
            // The title repeats the question, for the taskbar and window
            // lists.
            config.pszWindowTitle = question.c_str();
            config.pszMainInstruction = question.c_str();
            config.pszContent = kept.c_str();
            config.pButtons = buttons;
            config.cButtons = 2;
            config.nDefaultButton = DENY_BUTTON;
            trace("webview permission prompt " + narrow(question));
            m_prompting = true;
            int pressed = 0;
            std::weak_ptr<Alive> alive = m_alive;
            const HRESULT shown = TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
            if (alive.expired()) {
                next.args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                next.deferral->Complete();
                return;
            }
            m_prompting = false;
            // Closing the prompt (Escape, its close button) is no answer.
            const bool answered = SUCCEEDED(shown) && (pressed == ALLOW_BUTTON || pressed == DENY_BUTTON);
            if (answered && next.document == m_document)
                m_media_answers.remember(
                    next.origin, next.media, pressed == ALLOW_BUTTON ? MediaAnswer::Allow : MediaAnswer::Deny);
            decision = answered && pressed == ALLOW_BUTTON && next.document == m_document ? MediaDecision::Allow
                                                                                          : MediaDecision::Deny;
        }
        next.args->put_State(decision == MediaDecision::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
        next.deferral->Complete();
        trace(decision == MediaDecision::Allow ? "webview permission allowed" : "webview permission refused");
    }
}

} // namespace murvo::runtime::win32
