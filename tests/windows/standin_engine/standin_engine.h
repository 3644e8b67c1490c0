// The stand-in engine's control API: what tests use to script the page that
// the stand-in engine shows in place of the system webview, and to read back
// what the code under test asked of the engine.
//
// The stand-in engine (standin_engine.dll) exports the webview loader's entry
// points with the SDK's own signatures (CreateCoreWebView2EnvironmentWithOptions,
// GetAvailableCoreWebView2BrowserVersionString, ...) and implements the
// environment, the controller and the webview in process, built from the
// SDK's header, with a child window of the controller's parent as the page.
// Asynchronous completions come from the message loop of the thread that
// created the environment, as the real engine's do, never inside the call.
//
// Strings are UTF-8. Every string the API returns is the caller's, freed with
// standin_free(). The scripting calls act on the most recently created
// webview that is still open; they raise the engine's events in the order the
// real engine raises them, wait for what the code under test defers (a
// deferral taken in a handler) and return what it decided. They may be called
// from the engine's thread (they then run that thread's messages while they
// wait) or from any other thread, while the engine's thread runs its message
// loop. A deferral not completed within 30 seconds ends the wait with
// STANDIN_TIMED_OUT.
#pragma once

#include <windows.h>

#include <stddef.h>

#ifdef STANDIN_ENGINE_BUILDING
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Results of the scripting calls (besides what each returns when it succeeds).
enum {
    STANDIN_OK = 0,
    // A navigation's last hop loaded (standin_navigate).
    STANDIN_LOADED = -1,
    // No open webview to script, or no frame with that id.
    STANDIN_NO_WEBVIEW = -100,
    STANDIN_NO_FRAME = -101,
    // A deferral that the code under test took was not completed in time.
    STANDIN_TIMED_OUT = -102,
    // A resource request that no registered filter matches: it would have
    // gone to the network (standin_resource_request).
    STANDIN_NOT_FILTERED = -103,
    // A filtered resource request whose handler set no response.
    STANDIN_UNANSWERED = -104,
    // A download that the code under test cancelled when it started.
    STANDIN_DOWNLOAD_CANCELLED = -105,
    // Web messages are off in the webview's settings: the message was not
    // delivered.
    STANDIN_MESSAGES_DISABLED = -106,
};

// --- Configuration, before the code under test starts --------------------

// Forgets every setting below and the report. Open webviews stay open.
STANDIN_API void standin_reset(void);

// The runtime version that GetAvailableCoreWebView2BrowserVersionString
// answers; NULL answers as the real loader does without a runtime
// (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), no version). The default is a
// version of the SDK's target.
STANDIN_API void standin_set_browser_version(const char* version);

// How the next environment creation ends: `returned` is the call's own
// result (a failure calls no handler); otherwise the handler is called, later,
// with `completed` (and no environment when it is a failure). Both S_OK by
// default; applies once.
STANDIN_API void standin_set_environment_result(HRESULT returned, HRESULT completed);

// The HRESULT that the next controller creation completes with (once).
STANDIN_API void standin_set_controller_result(HRESULT completed);

// What ExecuteScript's completion handler gets as the result's JSON
// ("null" by default).
STANDIN_API void standin_set_script_result(const char* json);

// --- What the code under test asked ---------------------------------------

// Every call made of the engine since the last take, one line each in the
// order made, each line ending in '\n' (a line's own line breaks are written
// as "\n"), and forgets them. Examples:
//   CreateCoreWebView2EnvironmentWithOptions browser=- userData=C:\... arguments=- language=-
//   CreateCoreWebView2Controller
//   put_Bounds 0 0 800 600            (left top right bottom)
//   put_IsVisible 1
//   put_ZoomFactor 1.25
//   Settings.put_AreDevToolsEnabled 0
//   Settings.put_UserAgent Mozilla/5.0 ... Murvo/1.0.4
//   AddScriptToExecuteOnDocumentCreated <1234 chars>
//   AddWebResourceRequestedFilter https://murvo.localhost/* ALL
//   Navigate https://murvo.localhost/index.html
//   PostWebMessageAsJson {"id":1,"result":true}
//   ExecuteScript window.print()
//   add_NavigationStarting
STANDIN_API char* standin_take_report(void);

// A program that runs on the stand-in in a process of its own also appends
// every line to the file that the environment variable STANDIN_ENGINE_REPORT
// names, when it is set.

// Frees what the API returned.
STANDIN_API void standin_free(void* memory);

// The number of webviews created and not yet closed.
STANDIN_API int standin_webview_count(void);

// The page's window (a child of the controller's parent), NULL without an
// open webview.
STANDIN_API HWND standin_page_window(void);

// The text of the index-th document-creation script of the webview (in the
// order added, removed ones left out), NULL past the last.
STANDIN_API char* standin_document_script(int index);

// A property of the webview, as text; NULL for an unknown name. Names:
//   Source, DocumentTitle, CanGoBack, CanGoForward, ContainsFullScreenElement,
//   IsVisible, Bounds ("left top right bottom"), ZoomFactor, ParentWindow
//   (the handle in hexadecimal), DefaultBackgroundColor ("A R G B"),
//   RasterizationScale, IsCrashed (1 after a renderer crash until the next
//   navigation), Filters (one "uri CONTEXT" a line), UserDataFolder,
//   LastDownloadPath, LastContextMenu,
//   and every setting as Settings.<name> (Settings.UserAgent,
//   Settings.AreDevToolsEnabled, ...).
STANDIN_API char* standin_property(const char* name);

// --- Scripting the page ----------------------------------------------------

// The page navigates (a link, a script or a server) to hops[0], redirected by
// the server through hops[1..hop_count-1]; title is the new document's title
// (NULL: its URL). NavigationStarting is raised for each hop (the ones after
// the first as redirects, all with the same navigation id), a filtered
// document is requested through WebResourceRequested, then SourceChanged,
// ContentLoading, HistoryChanged, DocumentTitleChanged, DOMContentLoaded and
// NavigationCompleted. Returns the index of the hop that the code under test
// cancelled, or STANDIN_LOADED.
STANDIN_API int standin_navigate(const char* const* hops, int hop_count, int user_initiated, const char* title);

// The page asks for a new window (window.open, a link with a target) for
// url, with or without the user's gesture. Returns a combination of
// STANDIN_NEW_WINDOW_HANDLED (Handled was set) and STANDIN_NEW_WINDOW_GIVEN (a
// webview was given as the new window); 0 means the engine opened a popup of
// its own (reported as "popup <url>").
enum { STANDIN_NEW_WINDOW_HANDLED = 1, STANDIN_NEW_WINDOW_GIVEN = 2 };
STANDIN_API int standin_new_window(const char* url, int user_initiated);

// A download from url with its suggested file name (the engine proposes it in
// the user's Downloads folder) and MIME type: DownloadStarting, then, unless
// cancelled, the bytes written to the result file path with
// BytesReceivedChanged and StateChanged. How it ends is `ending`: completed
// (STANDIN_DOWNLOAD_COMPLETES), interrupted with a network failure after half
// of the bytes, the partial file removed (STANDIN_DOWNLOAD_FAILS), or left in
// progress after half of the bytes (STANDIN_DOWNLOAD_STALLS), where it stays
// until it is cancelled or the browser process exits. Returns the
// COREWEBVIEW2_DOWNLOAD_STATE it has then (COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS
// for one that stalls), or STANDIN_DOWNLOAD_CANCELLED. The path written is the
// property "LastDownloadPath". A download whose DownloadStarting was not
// handled shows the engine's own download UI (reported as "default download
// UI"); one written over a file that was there is reported as "download
// replaces <path>".
enum { STANDIN_DOWNLOAD_COMPLETES = 0, STANDIN_DOWNLOAD_FAILS = 1, STANDIN_DOWNLOAD_STALLS = 2 };
STANDIN_API int standin_download(
    const char* url, const char* suggested_name, const char* mime_type, const void* bytes, size_t size, int ending);

// The document sets its title (DocumentTitleChanged when it differs).
STANDIN_API int standin_set_title(const char* title);

// A sub-frame of the top document, named, showing url: FrameCreated. Returns
// the frame's id (> 0). A navigation of the top document destroys its frames.
STANDIN_API int standin_create_frame(const char* name, const char* url);

// A web message (what window.chrome.webview.postMessage sends), as JSON,
// from the top document (frame 0) or from a sub-frame (its id), with the
// sending document's URL (NULL: the document's current URL, which a test may
// set to an old document's to model a message that arrives late).
STANDIN_API int standin_web_message(const char* json, int frame, const char* source_url);

// The renderer fails (a COREWEBVIEW2_PROCESS_FAILED_KIND, e.g.
// COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED): ProcessFailed. The
// page is gone until the next navigation. With
// COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED the webview's
// downloads in progress go with the browser process first: they raise no
// event again, their partial files stay where they are, and Cancel does
// nothing (it answers HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).
STANDIN_API int standin_crash_renderer(int kind);

// The page (frame 0) or a sub-frame asks for a permission
// (COREWEBVIEW2_PERMISSION_KIND) for the origin of url: the frame's
// PermissionRequested first, then, unless handled there, the webview's.
// Returns the COREWEBVIEW2_PERMISSION_STATE chosen.
STANDIN_API int standin_permission(int kind, const char* url, int user_initiated, int frame);

// The page requests url (a COREWEBVIEW2_WEB_RESOURCE_CONTEXT) through the
// registered filters. On STANDIN_OK the response's status, headers (one
// "Name: value" a line, joined by "\r\n") and body are given back (the strings
// and the body the caller's; body may be NULL for a response without content).
STANDIN_API int standin_resource_request(
    const char* url, int context, int* status, char** headers, void** body, size_t* body_size);

// A key pressed and released in the page with the given modifiers held:
// AcceleratorKeyPressed for the key's down and up when it counts as an
// accelerator (a modifier held, or a key that types no character). Returns 1
// when the code under test handled the key down, 0 when the page got it.
STANDIN_API int standin_key(unsigned virtual_key, int ctrl, int shift, int alt);

// The user zooms the page (Ctrl+wheel): ZoomFactorChanged.
STANDIN_API int standin_user_zoom(double factor);

// The page enters (1) or leaves (0) full screen:
// ContainsFullScreenElementChanged.
STANDIN_API int standin_full_screen(int on);

// The page's script closes the window: WindowCloseRequested.
STANDIN_API int standin_close_requested(void);

// The user clicks into the page: it takes the focus (GotFocus).
STANDIN_API int standin_focus_page(void);

// The user opens the context menu over a link (link_url) or over the page
// (NULL): ContextMenuRequested with the engine's default items, named as the
// engine names them ("back", "forward", "reload", "saveAs", "print",
// "createQrCode", "share", "inspectElement"; over a link
// "openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", "inspectElement").
// Returns the number of items that the menu shows after the code under test
// edited it, or -1 when it handled the event (showing a menu of its own);
// with the default context menus off, no menu and 0. The names of the items
// shown, one a line, are the property "LastContextMenu".
STANDIN_API int standin_context_menu(const char* link_url);

#ifdef __cplusplus
}
#endif
