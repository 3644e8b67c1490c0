// The context menu: the engine's default items over the page or a link,
// which the code under test may edit before the menu shows.

#include "objects.h"
#include "standin_engine.h"

#include <span>

namespace standin {

namespace {

// Builds a context menu in memory, offers it to the page's ContextMenuRequested handlers and
// records what they leave of it. WebView::context_menu fills a MenuArgs with MenuItem objects and
// a MenuTarget, raises the event, then reads the same MenuArgs back once the handlers are through.
// Handlers work on the live objects: get_MenuItems gives out the collection that is read at the
// end, so an insertion or removal there changes the result. The outcome goes to two places, the
// completion's number and the names in last_context_menu.
class MenuItem;

// An ordered, editable list of items. It holds interface pointers rather than MenuItem, so an item
// that a handler got elsewhere can sit among the default ones. Each ComPtr keeps its item alive
// until the item is removed or the list goes.
class MenuItems final : public Object<Defaults_ICoreWebView2ContextMenuItemCollection> {
public:
    std::vector<ComPtr<ICoreWebView2ContextMenuItem>> items;

    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override { return out(value, items.size()); }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override
    {
        if (index >= items.size())
            return E_INVALIDARG;
        return give(items[index], value);
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override
    {
        // The index is unsigned, so this one comparison covers all bad values, and an empty list
        // rejects every index. Without it, erase would run on an iterator past the end.
        if (index >= items.size())
            return E_INVALIDARG;
        items.erase(items.begin() + index);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) override
    {
        // Unlike the two methods above, an index equal to the size is valid here and appends: with
        // 3 items, 0 to 3 are accepted and 4 is refused. A null item is refused too, so the loop
        // in context_menu can call get_Name on every entry.
        if (index > items.size() || !value)
            return E_INVALIDARG;
        items.insert(items.begin() + index, ComPtr<ICoreWebView2ContextMenuItem>(value));
        return S_OK;
    }
};

// One command entry. Its name, label and command id are fixed at construction; the enabled flag is
// the only value a handler can change through it. It reports itself as an unchecked command with
// an empty shortcut text.
class MenuItem final : public Object<Defaults_ICoreWebView2ContextMenuItem> {
public:
    MenuItem(std::wstring name, std::wstring label, INT32 command)
        : name_(std::move(name))
        , label_(std::move(label))
        , command_(command)
    {
    }

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return out_string(value, name_); }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return out_string(value, label_); }
    HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override { return out(value, command_); }
    HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override { return out_string(value, L""); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override
    {
        return out(value, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND);
    }
    HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL value) override
    {
        enabled_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override { return out(value, enabled_); }
    HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override { return out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override
    {
        return give(children_, value);
    }

private:
    std::wstring name_;
    std::wstring label_;
    INT32 command_;
    BOOL enabled_ = TRUE;
    // Made with the item, so get_Children hands out a real, empty collection instead of null, and
    // the same one on each call.
    ComPtr<MenuItems> children_ = make<MenuItems>();
};

// Describes what was clicked. The kind is page and the frame is the main one whether or not a link
// is set; a link shows only through the link getters.
class MenuTarget final : public Object<Defaults_ICoreWebView2ContextMenuTarget> {
public:
    std::wstring page;
    // Absent and empty differ: with no value HasLinkUri is FALSE, while an empty string gives TRUE
    // together with an empty LinkUri.
    std::optional<std::wstring> link;

    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override
    {
        return out(value, COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE);
    }
    HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override { return out(value, TRUE); }
    HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override { return out_string(value, page); }
    HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override { return out_string(value, page); }
    HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return out(value, link.has_value()); }
    HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return out_string(value, link.value_or(L"")); }
    // The link's address doubles as its text, so both pairs of getters follow the same optional
    // and cannot disagree.
    HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override { return out(value, link.has_value()); }
    HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override { return out_string(value, link.value_or(L"")); }
    HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override { return out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override { return out_string(value, L""); }
    HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override { return out(value, FALSE); }
    HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override { return out_string(value, L""); }
};

// The event's arguments, shared between the handlers and the callback in context_menu. A reference
// held by that callback keeps them alive after the raise has returned, which a handler that takes
// a deferral depends on.
class MenuArgs final : public Object<Defaults_ICoreWebView2ContextMenuRequestedEventArgs>, public Deferrable {
public:
    ComPtr<MenuItems> items = make<MenuItems>();
    ComPtr<MenuTarget> target = make<MenuTarget>();
    // Stays -1 until a handler picks a command. The ids that context_menu gives out start at 1, so
    // -1 cannot be mistaken for one of them.
    INT32 selected = -1;
    BOOL handled = FALSE;

    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override
    {
        return give(items, value);
    }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override
    {
        return give(target, value);
    }
    HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override { return out(value, POINT { 10, 10 }); }
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override
    {
        selected = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override { return out(value, selected); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out(value, handled); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override { return get_deferral(deferral); }
};

} // namespace

void WebView::context_menu(std::optional<std::wstring> link, const std::shared_ptr<Completion>& done)
{
    // Cleared before the settings check, so a menu that is switched off leaves an empty record and
    // not the names from the previous call.
    last_context_menu.clear();
    // With default menus off no event is raised at all, and the completion still has to be
    // finished here or its caller would get no result.
    if (!settings_->flag("AreDefaultContextMenusEnabled")) {
        done->finish(0);
        return;
    }
    auto args = make<MenuArgs>();
    args->target->page = source_;
    args->target->link = link;
    struct Entry {
        const wchar_t* name;
        const wchar_t* label;
    };
    static constexpr Entry page_items[] = {
        { L"back", L"Back" },
        { L"forward", L"Forward" },
        { L"reload", L"Refresh" },
        { L"saveAs", L"Save as" },
        { L"print", L"Print" },
        { L"createQrCode", L"Create QR Code for this page" },
        { L"share", L"Share" },
        { L"inspectElement", L"Inspect" },
    };
    static constexpr Entry link_items[] = {
        { L"openLinkInNewWindow", L"Open link in new window" },
        { L"saveLinkAs", L"Save link as" },
        { L"copyLinkLocation", L"Copy link" },
        { L"inspectElement", L"Inspect" },
    };
    INT32 command = 1;
    // The two tables have different lengths and so different types; turning both into a span gives
    // the conditional one common type to loop over.
    for (const auto& entry : link ? std::span<const Entry>(link_items) : std::span<const Entry>(page_items)) {
        if (std::wstring_view(entry.name) == L"inspectElement" && !settings_->flag("AreDevToolsEnabled"))
            continue;
        // The id advances only when an item is added, so ids stay consecutive when an entry is
        // skipped. The page menu gets 1 to 8, or 1 to 7 with developer tools off; the link menu
        // gets 1 to 4, or 1 to 3.
        args->items->items.push_back(make<MenuItem>(entry.name, entry.label, command++));
    }
    context_menu_requested_.raise(static_cast<ICoreWebView2*>(this), args.Get());
    ComPtr<WebView> self(this);
    // The verdict is read inside this callback and not straight after raise, since a handler with
    // a deferral may still be editing. The captured self and args hold references, so both objects
    // outlive this function for as long as the callback does.
    args->after_handlers([self, args, done] {
        // A handled menu finishes with -1 and leaves last_context_menu empty, which tells it apart
        // from a menu that was shown with no items and finishes with 0.
        if (args->handled) {
            done->finish(-1);
            return;
        }
        for (const auto& item : args->items->items) {
            LPWSTR name = nullptr;
            // Each name ends with a newline, the last one included: an unedited link menu without
            // developer tools gives "openLinkInNewWindow\nsaveLinkAs\ncopyLinkLocation\n". An item
            // whose get_Name fails adds no line but still counts in the number below.
            if (SUCCEEDED(item->get_Name(&name)))
                self->last_context_menu += utf8(or_empty(name)) + "\n";
            // The string belongs to this caller once get_Name returns it. Starting from null makes
            // the free harmless when the call failed.
            CoTaskMemFree(name);
        }
        done->finish(static_cast<int>(args->items->items.size()));
    });
}

} // namespace standin
