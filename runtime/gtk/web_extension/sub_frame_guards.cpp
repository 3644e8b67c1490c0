#include "sub_frame_guards.h"

namespace murvo::web_extension {

namespace {

// Installed on the prototype, neither writable nor configurable, in the
// document's fresh global object: the document's scripts cannot put the
// engine's functions back, and the frames it makes get the same in turn.
// Its parent's functions are out of reach of a frame of another origin; a
// frame of the parent's own origin could call them, but then the request is
// the parent's, judged and asked about as the parent's.
constexpr char capture_guard[] = R"JS((function () {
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

// Neither writable nor configurable, on the global object and on its
// prototype wherever the engine keeps the function, so that the document's
// scripts can neither put it back nor reach it through the prototype. A
// frame of another origin cannot reach its parent's print() at all; one of
// the parent's own origin that calls it prints the parent, which the UI
// process judges as the parent's.
constexpr char print_guard[] = R"JS((function () {
  'use strict';
  var nothing = function print() {};
  [Object.getPrototypeOf(window), window].forEach(function (target) {
    if (target && (target === window || Object.prototype.hasOwnProperty.call(target, 'print'))) {
      Object.defineProperty(target, 'print', {
        value: nothing, writable: false, configurable: false, enumerable: true
      });
    }
  });
})())JS";

// Runs a guard in the document's global object of the shell's script world,
// which shares the document's built-ins with the page.
void run_guard(WebKitScriptWorld* world, WebKitFrame* frame, const char* script)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* result = jsc_context_evaluate(context, script, -1);
    if (result)
        g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

} // namespace

void refuse_media_capture(WebKitScriptWorld* world, WebKitFrame* frame)
{
    run_guard(world, frame, capture_guard);
}

void refuse_printing(WebKitScriptWorld* world, WebKitFrame* frame)
{
    run_guard(world, frame, print_guard);
}

} // namespace murvo::web_extension
