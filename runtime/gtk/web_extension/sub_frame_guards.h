// What belongs to the top-level document alone: capture and printing. A
// sub-frame's new document loses both before any of its scripts runs.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace murvo::web_extension {

// Makes getUserMedia() and getDisplayMedia() of a sub-frame's new document
// refuse at once, as a refusal by the user would (a NotAllowedError), before
// any of the document's scripts runs. WebKit does not tell the UI process
// which frame asks for a device, so without this a frame that its parent
// delegated capture to would be taken for the top-level page.
void refuse_media_capture(WebKitScriptWorld* world, WebKitFrame* frame);

// Makes window.print() of a sub-frame's new document do nothing, before any
// of the document's scripts runs. WebKit asks the UI process to print
// without saying which frame asked, so a frame (a foreign one inside the
// service's page, say) could otherwise open print dialogs in the window's
// name.
void refuse_printing(WebKitScriptWorld* world, WebKitFrame* frame);

} // namespace murvo::web_extension
