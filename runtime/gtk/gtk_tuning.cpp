// How the webviews use memory and the GPU. The defaults suit a desktop with
// a GPU; nothing is changed until a measurement shows a better choice.

#include "gtk_backend.h"

namespace murvo::runtime::gtk {

void tune_web_context(WebKitWebContext*) {}

void tune_webview_settings(WebKitSettings*) {}

}  // namespace murvo::runtime::gtk
