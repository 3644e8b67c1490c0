// The web-process side of the script bridge. It installs the bridge object
// (the page global that the application names) in every document before any page script runs, and sends each call to
// the UI process together with the address of the document that the bridge object was made for and whether that
// document is the top-level one: the UI process decides from those, not from anything the page says, whether the call
// is allowed.
//
// Both are fixed when the document's bridge object is made. The frame's own
// address cannot stand in for them: it moves to a navigation's target as
// soon as the navigation starts and stays there when the navigation is
// refused, so a page would be judged by where it tried to go.

#include "misspelt_word.h"
#include "sub_frame_guards.h"

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

// What the application told the module when it started: the page global's
// name, a JavaScript identifier that the application checked, and the names
// of the messages to the application.
std::string bridge_script;
std::string call_message;
std::string activation_message;

// Runs once per document, before the page's own scripts, so it captures the
// built-ins before a page could replace them. The property is neither
// writable nor configurable, so page script cannot replace or redefine it.
constexpr char bridge_script_head[] = R"JS((function (post) {
  'use strict';
  var P = Promise, E = Error, S = String, stringify = JSON.stringify, parse = JSON.parse;
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      var text = stringify(args === undefined ? {} : args);
      post(S(command), S(text), function (answer) {
        try { resolve(parse(answer)); } catch (e) { reject(e); }
      }, function (message) { reject(new E(S(message))); });
    });
  }
  Object.defineProperty(window, ')JS";
constexpr char bridge_script_tail[] = R"JS(', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
}))JS";

// Each new document of a frame gets the next number; a bridge object made
// for an earlier document of the frame no longer speaks for it.
GQuark document_serial_quark()
{
    static const GQuark quark = g_quark_from_static_string("murvo-document-serial");
    return quark;
}

guint document_serial(WebKitFrame* frame)
{
    return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(frame), document_serial_quark()));
}

struct FrameRef {
    GWeakRef page;
    GWeakRef frame;
    guint serial = 0;
    char* document_uri = nullptr;
    bool top_level = false;
};

void free_frame_ref(gpointer data)
{
    auto* ref = static_cast<FrameRef*>(data);
    g_weak_ref_clear(&ref->page);
    g_weak_ref_clear(&ref->frame);
    g_free(ref->document_uri);
    delete ref;
}

struct PendingCall {
    JSCValue* on_answer;
    JSCValue* on_error;
};

void settle(PendingCall* call, bool ok, const char* text)
{
    JSCValue* target = ok ? call->on_answer : call->on_error;
    GObject* result = reinterpret_cast<GObject*>(jsc_value_function_call(target, G_TYPE_STRING, text, G_TYPE_NONE));
    if (result)
        g_object_unref(result);
    g_object_unref(call->on_answer);
    g_object_unref(call->on_error);
    delete call;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        g_clear_error(&error);
        settle(call, false, "the shell did not answer");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
        gboolean ok = FALSE;
        const char* text = nullptr;
        g_variant_get(parameters, "(b&s)", &ok, &text);
        settle(call, ok, text);
    } else {
        settle(call, false, "malformed answer");
    }
    g_object_unref(reply);
}

void post(const char* command, const char* args, JSCValue* on_answer, JSCValue* on_error, gpointer data)
{
    if (!jsc_value_is_function(on_answer) || !jsc_value_is_function(on_error))
        return;
    auto* ref = static_cast<FrameRef*>(data);
    auto* call = new PendingCall { JSC_VALUE(g_object_ref(on_answer)), JSC_VALUE(g_object_ref(on_error)) };
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    // A call from a document that has been replaced (a page that kept the
    // old bridge object of a frame) is answered here, and never reaches the
    // shell.
    if (!page || !frame || document_serial(frame) != ref->serial) {
        if (page)
            g_object_unref(page);
        if (frame)
            g_object_unref(frame);
        settle(call, false, "the document is gone");
        return;
    }
    GVariant* parameters
        = g_variant_new("(sssb)", command ? command : "", args ? args : "", ref->document_uri, ref->top_level);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(call_message.c_str(), parameters), nullptr, on_reply, call);
    g_object_unref(frame);
    g_object_unref(page);
}

// Whether the document runs in the top-level browsing context, asked of the
// document itself before any of its scripts ran: a sub-frame answers no,
// whatever its address (about:blank and about:srcdoc frames share their
// parent's origin) and whatever the engine's frame object says.
bool is_top_level_document(JSCContext* context, WebKitFrame* frame)
{
    if (!webkit_frame_is_main_frame(frame))
        return false;
    JSCValue* answer = jsc_context_evaluate(context, "window === window.top", -1);
    bool top = answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
    if (answer)
        g_object_unref(answer);
    return top;
}

// Runs `script`, which evaluates to an installer function, in the frame's
// context of `world`, and calls it with the native function that `make`
// builds there (or does nothing when the script does not give a function).
template <typename Make> void install(WebKitScriptWorld* world, WebKitFrame* frame, const char* script, Make make)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* installer = jsc_context_evaluate(context, script, -1);
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* function = make(context);
        JSCValue* result = jsc_value_function_call(installer, JSC_TYPE_VALUE, function, G_TYPE_NONE);
        if (result)
            g_object_unref(result);
        g_object_unref(function);
    }
    if (installer)
        g_object_unref(installer);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    // A new document begins in the frame: earlier bridge objects of the
    // frame stop working.
    guint serial = document_serial(frame) + 1;
    g_object_set_qdata(G_OBJECT(frame), document_serial_quark(), GUINT_TO_POINTER(serial));

    bool top_level = false;
    install(world, frame, bridge_script.c_str(), [&](JSCContext* context) {
        auto* ref = new FrameRef;
        g_weak_ref_init(&ref->page, page);
        g_weak_ref_init(&ref->frame, frame);
        ref->serial = serial;
        const char* uri = webkit_frame_get_uri(frame);
        ref->document_uri = g_strdup(uri ? uri : "");
        ref->top_level = top_level = is_top_level_document(context, frame);
        return jsc_value_new_function(context, nullptr, G_CALLBACK(post), ref, free_frame_ref, G_TYPE_NONE, 4,
            G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    });
    if (!top_level) {
        murvo::web_extension::refuse_media_capture(world, frame);
        murvo::web_extension::refuse_printing(world, frame);
    }
}

// The user's own input in a document: real (trusted) presses of a button,
// a key or a touch, which are what let a page open a window. The listeners
// live in a script world of their own, so the page can neither see nor
// remove them, and they are registered before any page script, so they run
// first on the window in the capture phase and cannot be stopped.
constexpr char activation_script[] = R"JS((function (activated) {
  'use strict';
  function listen(event) { if (event.isTrusted) activated(); }
  for (var type of ['mousedown', 'keydown', 'touchend']) {
    window.addEventListener(type, listen, true);
  }
}))JS";

// Where an activation happened: the page, and whether in its top-level
// document (what may print) or in a sub-frame.
struct ActivationSource {
    GWeakRef page;
    bool top_level = false;
};

void send_activation(gpointer data)
{
    auto* source = static_cast<ActivationSource*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&source->page));
    if (!page)
        return;
    GVariant* top_level = g_variant_new_boolean(source->top_level);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(activation_message.c_str(), top_level), nullptr, nullptr, nullptr);
    g_object_unref(page);
}

void on_activation_world_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    install(world, frame, activation_script, [&](JSCContext* context) {
        auto* source = new ActivationSource;
        g_weak_ref_init(&source->page, page);
        source->top_level = is_top_level_document(context, frame);
        return jsc_value_new_function(
            context, nullptr, G_CALLBACK(send_activation), source,
            [](gpointer data) {
                auto* finished = static_cast<ActivationSource*>(data);
                g_weak_ref_clear(&finished->page);
                delete finished;
            },
            G_TYPE_NONE, 0);
    });
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data)
{
    // Without the names the module does nothing: a document then has no
    // bridge, and nothing reaches the application.
    auto* names = const_cast<GVariant*>(user_data);
    if (!names || !g_variant_is_of_type(names, G_VARIANT_TYPE("(sss)")))
        return;
    const char* global = nullptr;
    const char* call = nullptr;
    const char* activation = nullptr;
    g_variant_get(names, "(&s&s&s)", &global, &call, &activation);
    bridge_script = std::string(bridge_script_head) + global + bridge_script_tail;
    call_message = call;
    activation_message = activation;

    g_signal_connect(
        webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
    // Kept for the life of the process, like the default world.
    WebKitScriptWorld* activation_world = webkit_script_world_new();
    g_signal_connect(activation_world, "window-object-cleared", G_CALLBACK(on_activation_world_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
        murvo::web_extension::attach_misspelt_word(page);
    }),
        nullptr);
}
