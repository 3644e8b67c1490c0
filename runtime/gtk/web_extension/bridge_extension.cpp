// The web-process side of the script bridge. It installs window.__murvoBridge
// in every frame before any page script runs, and sends each call to the UI
// process together with the calling frame's URI and whether it is the main
// frame: the UI process decides from those, not from anything the page says,
// whether the call is allowed.

#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

// Runs once per document, before the page's own scripts, so it captures the
// built-ins before a page could replace them. The property is neither
// writable nor configurable, so page script cannot replace or redefine it.
constexpr char bridge_script[] = R"JS((function (post) {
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
  Object.defineProperty(window, '__murvoBridge', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
}))JS";

struct FrameRef {
    GWeakRef page;
    GWeakRef frame;
};

void free_frame_ref(gpointer data)
{
    auto* ref = static_cast<FrameRef*>(data);
    g_weak_ref_clear(&ref->page);
    g_weak_ref_clear(&ref->frame);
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
    auto* call = new PendingCall{JSC_VALUE(g_object_ref(on_answer)), JSC_VALUE(g_object_ref(on_error))};
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    if (!page || !frame) {
        if (page)
            g_object_unref(page);
        if (frame)
            g_object_unref(frame);
        settle(call, false, "the frame is gone");
        return;
    }
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* parameters = g_variant_new("(sssb)", command ? command : "", args ? args : "", uri ? uri : "",
                                         webkit_frame_is_main_frame(frame));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("murvo.invoke", parameters), nullptr,
                                         on_reply, call);
    g_object_unref(frame);
    g_object_unref(page);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* installer = jsc_context_evaluate(context, bridge_script, -1);
    if (installer && jsc_value_is_function(installer)) {
        auto* ref = new FrameRef;
        g_weak_ref_init(&ref->page, page);
        g_weak_ref_init(&ref->frame, frame);
        JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(post), ref, free_frame_ref,
                                                    G_TYPE_NONE, 4, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE,
                                                    JSC_TYPE_VALUE);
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

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*)
{
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
