#include "print_guard.h"

namespace murvo::web_extension {

namespace {

// Neither writable nor configurable, on the global object and on its
// prototype wherever the engine keeps the function, so that the document's
// scripts can neither put it back nor reach it through the prototype. A
// frame of another origin cannot reach its parent's print() at all; one of
// the parent's own origin that calls it prints the parent, which the UI
// process judges as the parent's.
constexpr char guard_script[] = R"JS((function () {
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

} // namespace

void refuse_printing(WebKitScriptWorld* world, WebKitFrame* frame)
{
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* result = jsc_context_evaluate(context, guard_script, -1);
    if (result)
        g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

} // namespace murvo::web_extension
