#include "media_guard.h"

namespace murvo::web_extension {

namespace {

// Installed on the prototype, neither writable nor configurable, in the
// document's fresh global object: the document's scripts cannot put the
// engine's functions back, and the frames it makes get the same in turn.
// Its parent's functions are out of reach of a frame of another origin; a
// frame of the parent's own origin could call them, but then the request is
// the parent's, judged and asked about as the parent's.
constexpr char guard_script[] = R"JS((function () {
  'use strict';
  var devices = window.MediaDevices && window.MediaDevices.prototype;
  if (!devices) return;
  var reject = Promise.reject.bind(Promise), Refusal = DOMException;
  var message = 'The request is not allowed by the user agent or the platform in the current context.';
  var refusals = {
    getUserMedia: function getUserMedia() { return reject(new Refusal(message, 'NotAllowedError')); },
    getDisplayMedia: function getDisplayMedia() { return reject(new Refusal(message, 'NotAllowedError')); }
  };
  Object.keys(refusals).forEach(function (name) {
    if (name in devices) {
      Object.defineProperty(devices, name, {
        value: refusals[name], writable: false, configurable: false, enumerable: true
      });
    }
  });
})())JS";

}  // namespace

void refuse_media_capture(WebKitScriptWorld* world, WebKitFrame* frame)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* result = jsc_context_evaluate(context, guard_script, -1);
    if (result)
        g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

}  // namespace murvo::web_extension
