// Printing belongs to the top-level document alone.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace murvo::web_extension {

// Makes window.print() of a sub-frame's new document do nothing, before any
// of the document's scripts runs. WebKit asks the UI process to print
// without saying which frame asked, so a frame (a foreign one inside the
// service's page, say) could otherwise open print dialogs in the window's
// name.
void refuse_printing(WebKitScriptWorld* world, WebKitFrame* frame);

} // namespace murvo::web_extension
