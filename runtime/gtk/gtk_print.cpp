// Print dialogs: Ctrl+P as the user asks, and a page's window.print() only
// when the user has just acted in the top-level document of a page the
// window allows. One dialog at a time, and one per action of the user's, so
// that a page calling print() in a loop cannot bring dialog after dialog.

#include "gtk_backend.h"

namespace murvo::runtime::gtk {

void GtkWebviewWindow::run_print_dialog(WebKitPrintOperation* operation)
{
    if (m_print_dialog_open || !m_window)
        return;
    m_print_dialog_open = true;
    // Returns once the dialog is closed; the printing itself goes on in the
    // background.
    (void)webkit_print_operation_run_dialog(operation, m_window);
    m_print_dialog_open = false;
}

void GtkWebviewWindow::print_from_key()
{
    auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_webview));
    run_print_dialog(operation.get());
}

// A sub-frame's print() never gets here (the web extension makes it do
// nothing); what does is the top-level document's, or a same-origin
// frame's call of it.
gboolean GtkWebviewWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self)
{
    auto* window = static_cast<GtkWebviewWindow*>(self);
    if (window->m_print_dialog_open || !window->m_top_activation || !window->shows_web_document())
        return TRUE;
    window->m_top_activation = false;
    window->run_print_dialog(operation);
    return TRUE;
}

} // namespace murvo::runtime::gtk
