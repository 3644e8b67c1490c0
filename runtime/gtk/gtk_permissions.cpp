// What a webview's pages may ask of the user's devices and desktop. The
// camera, the microphone and the screen are for the top-level documents
// that the program admits, and only once the user has said yes in a prompt
// over the window; the answer holds, per origin and kind, for the rest of
// the run. Everything else a page can ask the engine for (location,
// notifications through the engine's own API, pointer lock, clipboard
// reads, device details, media keys, storage access) is refused without
// asking anyone.
//
// WebKitGTK does not say which frame or origin a capture request comes from
// (the request object drops both), so the request is judged by the
// top-level document the view last committed: the view's address moves to
// a navigation's target as soon as it starts, and a page that merely heads
// for an admitted page must not borrow its standing. Sub-frames are kept out
// in two layers: the engine refuses cross-origin frames that their parent
// did not delegate capture to (the iframe "allow" attribute), and the web
// extension makes the capture functions of every sub-frame refuse before
// the frame's scripts run (web_extension/sub_frame_guards.cpp), so that a
// delegated frame is not taken for the page that embeds it.

#include "gtk_backend.h"

#include <murvo/runtime/media_capture.h>

#include <deque>
#include <utility>

namespace murvo::runtime::gtk {

namespace {

class PermissionRequests {
public:
    PermissionRequests(
        WebKitWebView* webview, std::function<bool(const web::Url&)> media_allowed, std::string product_name)
        : m_webview(webview)
        , m_media_allowed(std::move(media_allowed))
        , m_product_name(std::move(product_name))
    {
        g_signal_connect(webview, "permission-request", G_CALLBACK(on_permission_request), this);
        g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    }

    PermissionRequests(const PermissionRequests&) = delete;
    PermissionRequests& operator=(const PermissionRequests&) = delete;

    // With the webview: its handlers are gone by now, and WebKit refuses
    // every request still pending when the last reference to it goes.
    ~PermissionRequests() { close_prompt(); }

private:
    struct Pending {
        GObjectPtr<WebKitPermissionRequest> request;
        std::string origin;
        std::string host;
        MediaRequest media;
    };

    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self)
    {
        static_cast<PermissionRequests*>(self)->decide(request);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer self)
    {
        if (event != WEBKIT_LOAD_COMMITTED)
            return;
        auto* requests = static_cast<PermissionRequests*>(self);
        const char* uri = webkit_web_view_get_uri(webview);
        requests->m_document = web::Url::parse(uri ? uri : "");
        // What the previous document asked is not the new one's to answer.
        requests->refuse_pending();
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
    {
        auto* requests = static_cast<PermissionRequests*>(self);
        requests->m_document.reset();
        requests->refuse_pending();
    }

    void decide(WebKitPermissionRequest* request)
    {
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
            return webkit_permission_request_deny(request);
        auto* media_request = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const MediaRequest media {
            .microphone = webkit_user_media_permission_is_for_audio_device(media_request) != FALSE,
            .camera = webkit_user_media_permission_is_for_video_device(media_request) != FALSE,
            .screen = webkit_user_media_permission_is_for_display_device(media_request) != FALSE,
        };
        if (media.empty() || !m_document || !m_media_allowed || !m_media_allowed(*m_document))
            return webkit_permission_request_deny(request);
        std::string origin = m_document->origin();
        switch (m_answers.decide(origin, media)) {
        case MediaDecision::Allow:
            return webkit_permission_request_allow(request);
        case MediaDecision::Deny:
            return webkit_permission_request_deny(request);
        case MediaDecision::Ask:
            break;
        }
        // One prompt at a time; the requests behind it wait their turn, and
        // the answer to the first may settle them without another.
        m_pending.push_back(
            { GObjectPtr<WebKitPermissionRequest>::retain(request), std::move(origin), m_document->host(), media });
        ask_next();
    }

    void ask_next()
    {
        while (!m_prompt && !m_pending.empty()) {
            Pending& next = m_pending.front();
            const MediaDecision decision = m_answers.decide(next.origin, next.media);
            if (decision == MediaDecision::Ask) {
                show_prompt(next);
                return;
            }
            if (decision == MediaDecision::Allow)
                webkit_permission_request_allow(next.request.get());
            else
                webkit_permission_request_deny(next.request.get());
            m_pending.pop_front();
        }
    }

    void show_prompt(const Pending& pending)
    {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_webview));
        if (!gtk_widget_is_toplevel(toplevel))
            return refuse_pending();
        const std::string question = media_request_question(pending.host, pending.media);
        GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(toplevel),
            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
            "%s", question.c_str());
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog), "Your answer is kept until %s quits.", m_product_name.c_str());
        // The title repeats the question, for window lists and for desktops
        // that show a dialog's title rather than its text.
        gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
        gtk_dialog_add_buttons(
            GTK_DIALOG(dialog), "_Don't allow", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
        // Enter alone never grants a device.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
        g_signal_connect(dialog, "destroy", G_CALLBACK(on_prompt_destroyed), this);
        m_prompt = dialog;
        gtk_window_present(GTK_WINDOW(dialog));
    }

    static void on_response(GtkDialog*, int response, gpointer self)
    {
        auto* requests = static_cast<PermissionRequests*>(self);
        if (!requests->m_prompt || requests->m_pending.empty())
            return;
        // Closing the prompt (Escape, the window's close button) is no
        // answer of "yes", and a page must not get to ask again and again.
        const MediaAnswer answer = response == GTK_RESPONSE_ACCEPT ? MediaAnswer::Allow : MediaAnswer::Deny;
        const Pending& asked = requests->m_pending.front();
        requests->m_answers.remember(asked.origin, asked.media, answer);
        requests->close_prompt();
        requests->ask_next();
    }

    // The window went and took the prompt with it, or GTK destroyed it for
    // another reason: nothing was answered.
    static void on_prompt_destroyed(GtkWidget*, gpointer self)
    {
        auto* requests = static_cast<PermissionRequests*>(self);
        requests->m_prompt = nullptr;
        requests->refuse_pending();
    }

    void close_prompt()
    {
        if (!m_prompt)
            return;
        GtkWidget* prompt = std::exchange(m_prompt, nullptr);
        g_signal_handlers_disconnect_by_data(prompt, this);
        gtk_widget_destroy(prompt);
    }

    void refuse_pending()
    {
        close_prompt();
        for (Pending& pending : std::exchange(m_pending, {}))
            webkit_permission_request_deny(pending.request.get());
    }

    WebKitWebView* m_webview;
    std::function<bool(const web::Url&)> m_media_allowed;
    std::string m_product_name;
    // The top-level document the view shows, from its commit on.
    std::optional<web::Url> m_document;
    MediaAnswers m_answers;
    // The request the prompt asks about first, then those waiting for it.
    std::deque<Pending> m_pending;
    GtkWidget* m_prompt = nullptr;
};

} // namespace

void handle_permission_requests(
    WebKitWebView* webview, std::function<bool(const web::Url&)> media_allowed, std::string product_name)
{
    // Capture exists for pages only when some page may have it.
    if (media_allowed)
        webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(webview), TRUE);
    // Owned by the webview, whose disposal disconnects the handlers before
    // the object goes.
    g_object_set_data_full(G_OBJECT(webview), "murvo-permission-requests",
        new PermissionRequests(webview, std::move(media_allowed), std::move(product_name)),
        [](gpointer data) { delete static_cast<PermissionRequests*>(data); });
}

} // namespace murvo::runtime::gtk
