#include "misspelt_word.h"

namespace murvo::web_extension {

namespace {

// The word around the caret of the focused text field or editable content,
// as the spell checker splits words: letters, marks, digits and the
// apostrophes inside a word. Runs in a script world of the shell's own, so
// that page script can neither see it nor change what it reads.
constexpr char word_at_caret_script[] = R"JS((function () {
  'use strict';
  var text = '', at = 0, field = document.activeElement;
  if (field && (field.tagName === 'TEXTAREA' || field.tagName === 'INPUT')) {
    if (typeof field.selectionStart !== 'number' || field.selectionStart !== field.selectionEnd) return '';
    text = field.value; at = field.selectionStart;
  } else {
    var selection = window.getSelection();
    if (!selection || !selection.isCollapsed || !selection.anchorNode || selection.anchorNode.nodeType !== 3)
      return '';
    text = selection.anchorNode.data; at = selection.anchorOffset;
  }
  var inWord = function (c) { return /[\p{L}\p{M}\p{N}'\u2019]/u.test(c); };
  var start = at, end = at;
  while (start > 0 && inWord(text[start - 1])) start--;
  while (end < text.length && inWord(text[end])) end++;
  return text.slice(start, end).replace(/^['\u2019]+|['\u2019]+$/g, '');
})())JS";

// Longer than any word a dictionary holds; a page cannot have the shell
// write a megabyte into the user's word list.
constexpr glong word_limit = 100;

WebKitScriptWorld* spelling_world()
{
    // Kept for the life of the process, like the default world.
    static WebKitScriptWorld* world = webkit_script_world_new();
    return world;
}

gboolean on_context_menu(WebKitWebPage*, WebKitContextMenu* menu, WebKitWebHitTestResult* hit, gpointer)
{
    if (!webkit_hit_test_result_context_is_editable(WEBKIT_HIT_TEST_RESULT(hit)))
        return FALSE;
    // The node's own document, in a sub-frame too.
    JSCValue* node = webkit_web_hit_test_result_get_js_node(hit, spelling_world());
    if (!node)
        return FALSE;
    JSCContext* context = jsc_value_get_context(node);
    JSCValue* word = jsc_context_evaluate(context, word_at_caret_script, -1);
    if (word && jsc_value_is_string(word)) {
        char* text = jsc_value_to_string(word);
        if (text && *text && g_utf8_validate(text, -1, nullptr) && g_utf8_strlen(text, -1) <= word_limit)
            webkit_context_menu_set_user_data(menu, g_variant_new("(s)", text));
        g_free(text);
    }
    if (word)
        g_object_unref(word);
    jsc_context_clear_exception(context);
    g_object_unref(node);
    // The menu is shown as it is; only its user data is the shell's.
    return FALSE;
}

} // namespace

void attach_misspelt_word(WebKitWebPage* page)
{
    g_signal_connect(page, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

} // namespace murvo::web_extension
