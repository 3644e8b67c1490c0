// The word under the pointer when the context menu opens in editable text.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace murvo::web_extension {

// Gives every context menu of the page's editable text the word at the
// caret (where the pointer's press put it) as the menu's user data, a
// "(s)" tuple, so that the UI process can learn the very word whose
// suggestions the menu shows. Nothing is attached outside editable text.
void attach_misspelt_word(WebKitWebPage* page);

} // namespace murvo::web_extension
