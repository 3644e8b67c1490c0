// The window's keys as GTK reports them: the key's name and the modifiers
// held, for the table of what each key means (murvo/runtime/window_keys.h).
#pragma once

#include <murvo/runtime/window_keys.h>

#include <gdk/gdk.h>

namespace murvo::runtime::gtk {

// The key that `keyval` is, as the current layout gives it, and
// `latin_keyval` the same key in the first layout group (Ctrl+F means find
// also while a Cyrillic layout is active, as in other GTK programs).
[[nodiscard]] KeyName key_name(guint keyval, guint latin_keyval);

// The modifiers of an event's state, of which only Shift, Control, Alt and
// Super, Hyper and Meta count (Caps Lock and Num Lock do not).
[[nodiscard]] KeyModifiers key_modifiers(GdkModifierType state);

} // namespace murvo::runtime::gtk
