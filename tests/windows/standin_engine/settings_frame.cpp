// The webview's settings and its sub-frames.

#include "objects.h"

#include <nlohmann/json.hpp>

namespace standin {

Settings::Settings()
    : flags_{
          {"IsScriptEnabled", TRUE},
          {"IsWebMessageEnabled", TRUE},
          {"AreDefaultScriptDialogsEnabled", TRUE},
          {"IsStatusBarEnabled", TRUE},
          {"AreDevToolsEnabled", TRUE},
          {"AreDefaultContextMenusEnabled", TRUE},
          {"AreHostObjectsAllowed", TRUE},
          {"IsZoomControlEnabled", TRUE},
          {"IsBuiltInErrorPageEnabled", TRUE},
          {"AreBrowserAcceleratorKeysEnabled", TRUE},
          {"IsPasswordAutosaveEnabled", FALSE},
          {"IsGeneralAutofillEnabled", TRUE},
          {"IsPinchZoomEnabled", TRUE},
          {"IsSwipeNavigationEnabled", TRUE},
          {"IsReputationCheckingRequired", TRUE},
          {"IsNonClientRegionSupportEnabled", FALSE},
      }
    , user_agent_(L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  L"Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0")
{
}

std::optional<std::string> Settings::property(const std::string& name) const
{
    if (name == "UserAgent")
        return utf8(user_agent_);
    const auto found = flags_.find(name);
    if (found == flags_.end())
        return std::nullopt;
    return found->second ? "1" : "0";
}

HRESULT Settings::get_flag(const char* name, BOOL* value) const
{
    return out(value, flags_.at(name));
}

HRESULT Settings::put_flag(const char* name, BOOL value)
{
    report(std::string("Settings.put_") + name + (value ? " 1" : " 0"));
    flags_.at(name) = value ? TRUE : FALSE;
    return S_OK;
}

HRESULT Settings::put_UserAgent(LPCWSTR value)
{
    report("Settings.put_UserAgent " + utf8(or_empty(value)));
    if (!value)
        return E_INVALIDARG;
    user_agent_ = value;
    return S_OK;
}

// --- Frames -------------------------------------------------------------------

Frame::Frame(WebView* owner, UINT32 id, std::wstring name, std::wstring url)
    : owner_(owner)
    , id_(id)
    , name_(std::move(name))
    , url_(std::move(url))
{
}

void Frame::destroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    owner_ = nullptr;
    destroyed_event_.raise(static_cast<ICoreWebView2Frame*>(this), static_cast<IUnknown*>(nullptr));
}

#define STANDIN_FRAME_ALIVE()                                                                                          \
    if (destroyed_)                                                                                                    \
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

HRESULT Frame::get_Name(LPWSTR* value)
{
    STANDIN_FRAME_ALIVE()
    return out_string(value, name_);
}

HRESULT Frame::add_NameChanged(ICoreWebView2FrameNameChangedEventHandler* handler, EventRegistrationToken* token)
{
    return name_changed_.add(handler, token, "Frame.NameChanged");
}

HRESULT Frame::remove_NameChanged(EventRegistrationToken token)
{
    return name_changed_.remove(token, "Frame.NameChanged");
}

HRESULT Frame::add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler, EventRegistrationToken* token)
{
    return destroyed_event_.add(handler, token, "Frame.Destroyed");
}

HRESULT Frame::remove_Destroyed(EventRegistrationToken token)
{
    return destroyed_event_.remove(token, "Frame.Destroyed");
}

HRESULT Frame::IsDestroyed(BOOL* value)
{
    return out(value, destroyed_);
}

HRESULT Frame::add_NavigationStarting(
    ICoreWebView2FrameNavigationStartingEventHandler* handler, EventRegistrationToken* token)
{
    return navigation_starting_.add(handler, token, "Frame.NavigationStarting");
}

HRESULT Frame::remove_NavigationStarting(EventRegistrationToken token)
{
    return navigation_starting_.remove(token, "Frame.NavigationStarting");
}

HRESULT Frame::add_NavigationCompleted(
    ICoreWebView2FrameNavigationCompletedEventHandler* handler, EventRegistrationToken* token)
{
    return navigation_completed_.add(handler, token, "Frame.NavigationCompleted");
}

HRESULT Frame::remove_NavigationCompleted(EventRegistrationToken token)
{
    return navigation_completed_.remove(token, "Frame.NavigationCompleted");
}

HRESULT Frame::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler)
{
    STANDIN_FRAME_ALIVE()
    report("Frame.ExecuteScript " + utf8(or_empty(script)));
    if (handler) {
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completed(handler);
        const std::wstring result = config().script_result;
        post([completed, result] { completed->Invoke(S_OK, result.c_str()); });
    }
    return S_OK;
}

HRESULT Frame::PostWebMessageAsJson(LPCWSTR json)
{
    STANDIN_FRAME_ALIVE()
    report("Frame.PostWebMessageAsJson " + utf8(or_empty(json)));
    if (!nlohmann::json::accept(utf8(or_empty(json))))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT Frame::PostWebMessageAsString(LPCWSTR text)
{
    STANDIN_FRAME_ALIVE()
    report("Frame.PostWebMessageAsString " + utf8(or_empty(text)));
    return S_OK;
}

HRESULT Frame::add_WebMessageReceived(
    ICoreWebView2FrameWebMessageReceivedEventHandler* handler, EventRegistrationToken* token)
{
    return web_message_received.add(handler, token, "Frame.WebMessageReceived");
}

HRESULT Frame::remove_WebMessageReceived(EventRegistrationToken token)
{
    return web_message_received.remove(token, "Frame.WebMessageReceived");
}

HRESULT Frame::add_PermissionRequested(
    ICoreWebView2FramePermissionRequestedEventHandler* handler, EventRegistrationToken* token)
{
    return permission_requested.add(handler, token, "Frame.PermissionRequested");
}

HRESULT Frame::remove_PermissionRequested(EventRegistrationToken token)
{
    return permission_requested.remove(token, "Frame.PermissionRequested");
}

HRESULT Frame::get_FrameId(UINT32* value)
{
    return out(value, id_);
}

} // namespace standin
