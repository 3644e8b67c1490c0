// The window's own keys, answered before the page sees them (the engine's
// accelerator-key event comes first for every key with a modifier and every
// function key), and the context menu without what would open a second
// window.

#include "webview2_binding.h"

namespace murvo::runtime::win32 {

namespace {

constexpr double zoom_step = 1.1;

bool is_web_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

namespace {

KeyName key_name(UINT virtual_key)
{
    switch (virtual_key) {
    case 'F':
        return KeyName::F;
    case 'G':
        return KeyName::G;
    case 'I':
        return KeyName::I;
    case 'P':
        return KeyName::P;
    case 'Q':
        return KeyName::Q;
    case 'R':
        return KeyName::R;
    case 'W':
        return KeyName::W;
    case '0':
    case VK_NUMPAD0:
        return KeyName::Zero;
    case VK_OEM_PLUS:
    case VK_ADD:
        return KeyName::Plus;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        return KeyName::Minus;
    case VK_F3:
        return KeyName::F3;
    case VK_F5:
        return KeyName::F5;
    case VK_F11:
        return KeyName::F11;
    case VK_LEFT:
        return KeyName::Left;
    case VK_RIGHT:
        return KeyName::Right;
    case VK_BROWSER_BACK:
        return KeyName::BrowserBack;
    case VK_BROWSER_FORWARD:
        return KeyName::BrowserForward;
    case VK_ESCAPE:
        return KeyName::Escape;
    case VK_RETURN:
        return KeyName::Enter;
    default:
        return KeyName::Other;
    }
}

} // namespace

WindowKey webview_key(UINT virtual_key, KeyModifiers modifiers, bool inspector_enabled, bool zoom_enabled)
{
    const KeyContext context { .inspector_enabled = inspector_enabled, .zoom_enabled = zoom_enabled };
    return window_key(key_name(virtual_key), modifiers, context);
}

HRESULT Webview2Content::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args)
{
    COREWEBVIEW2_KEY_EVENT_KIND kind {};
    UINT virtual_key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&virtual_key)))
        return S_OK;
    const bool press
        = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    const KeyModifiers modifiers { .shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0,
        .control = (GetKeyState(VK_CONTROL) & 0x8000) != 0,
        .alt = (GetKeyState(VK_MENU) & 0x8000) != 0 };
    const WindowKey key
        = webview_key(virtual_key, modifiers, m_inspector, m_window.description().zoom == ZoomControl::Enabled);
    if (key == WindowKey::None)
        return S_OK;
    // The release of the window's key is no news to the page either.
    args->put_Handled(TRUE);
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status {};
    if (!press || (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown))
        return S_OK;
    trace("webview key " + std::to_string(static_cast<int>(key)));
    // From the loop's top level: closing the window, a print dialog or a
    // reload must not run inside the engine's callback.
    std::weak_ptr<Alive> alive = m_alive;
    m_window.app().post([this, alive, key] {
        if (!alive.expired())
            run_key(key);
    });
    return S_OK;
}

void Webview2Content::run_key(WindowKey key)
{
    switch (key) {
    // No find bar: webview_key never gives its keys.
    case WindowKey::None:
    case WindowKey::Find:
    case WindowKey::FindNext:
    case WindowKey::FindPrevious:
    case WindowKey::CloseFind:
        break;
    case WindowKey::Reload:
        reload(false);
        break;
    case WindowKey::ReloadBypassingCache:
        reload(true);
        break;
    case WindowKey::Back:
        m_webview->GoBack();
        break;
    case WindowKey::Forward:
        m_webview->GoForward();
        break;
    case WindowKey::Print:
        if (auto sixteenth = m_webview.query<ICoreWebView2_16>(IID_ICoreWebView2_16))
            sixteenth->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
        break;
    case WindowKey::ToggleFullScreen: {
        auto fullscreen = m_window.is_fullscreen();
        m_window.set_fullscreen(!(fullscreen && *fullscreen));
        break;
    }
    case WindowKey::Close:
        // The way the close button goes: the close request may be cancelled.
        PostMessageW(m_window.hwnd(), WM_CLOSE, 0, 0);
        break;
    case WindowKey::Quit:
        m_window.app().exit(0);
        break;
    case WindowKey::Inspector:
        m_webview->OpenDevToolsWindow();
        break;
    case WindowKey::ZoomIn:
    case WindowKey::ZoomOut:
    case WindowKey::ZoomReset: {
        auto level = zoom_level();
        const double now = level ? *level : 1.0;
        const double next = key == WindowKey::ZoomReset ? 1.0
            : key == WindowKey::ZoomIn                  ? now * zoom_step
                                                        : now / zoom_step;
        (void)m_window.set_zoom_level(next);
        break;
    }
    }
}

// A window that shows no document of an address it allows (a blank, error
// or refused page) loads its first document instead.
void Webview2Content::reload(bool bypass_cache)
{
    LPWSTR raw = nullptr;
    auto url = SUCCEEDED(m_webview->get_Source(&raw)) ? take_engine_url(raw) : std::nullopt;
    const WebviewHooks& hooks = m_window.hooks();
    const bool packaged = url && is_packaged(*url);
    const bool stays
        = url && is_web_scheme(url->scheme()) && (packaged || !hooks.stays_in_window || hooks.stays_in_window(*url));
    if (!stays) {
        load_first_document({});
        return;
    }
    if (!bypass_cache) {
        m_webview->Reload();
        return;
    }
    m_webview->CallDevToolsProtocolMethod(L"Page.reload", L"{\"ignoreCache\":true}", nullptr);
}

// Every item that would open a window of its own goes: the window never gets
// one. The inspector's item only with --inspect (the engine leaves it out
// without developer tools anyway).
HRESULT Webview2Content::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args)
{
    Com<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_MenuItems(items.put())) || !items)
        return S_OK;
    static constexpr std::wstring_view removed[] = {
        L"openLinkInNewWindow",
        L"openLinkInNewTab",
        L"openImageInNewTab",
        L"openImageInNewWindow",
        L"openFrameInNewTab",
        L"createQrCode",
        L"share",
        L"webCapture",
        L"sendTabToDevices",
    };
    UINT32 count = 0;
    items->get_Count(&count);
    for (UINT32 index = count; index-- > 0;) {
        Com<ICoreWebView2ContextMenuItem> item;
        if (FAILED(items->GetValueAtIndex(index, item.put())) || !item)
            continue;
        LPWSTR raw = nullptr;
        if (FAILED(item->get_Name(&raw)) || raw == nullptr)
            continue;
        const std::wstring name(raw);
        CoTaskMemFree(raw);
        bool remove = false;
        for (std::wstring_view unwanted : removed)
            remove = remove || name == unwanted;
        if (name == L"inspectElement" && !m_inspector)
            remove = true;
        if (remove)
            items->RemoveValueAtIndex(index);
    }
    return S_OK;
}

} // namespace murvo::runtime::win32
