// Print dialogs: Ctrl+P as the user asks, and a page's window.print() only
// when the user has just acted in the top-level document of a page the
// window allows. One dialog at a time, and one per action of the user's, so
// that a page calling print() in a loop cannot bring dialog after dialog.

#include "gtk_backend.h"

#include <string>

namespace murvo::runtime::gtk {

namespace {

// Where "Print to File" saves: the user's documents folder. GTK's file
// printer looks for it itself, but where the user's folders are not set up
// (no user-dirs.dirs, as on many desktops without a file manager) it falls
// back on the working folder, which for a program started from a menu or
// at login is the home folder at best and "/" at worst.
std::string documents_folder()
{
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        documents && g_path_is_absolute(documents))
        return documents;
    const char* home = g_get_home_dir();
    GMallocPtr<char> conventional(g_build_filename(home, "Documents", nullptr));
    if (g_file_test(conventional.get(), G_FILE_TEST_IS_DIR))
        return conventional.get();
    return home;
}

// Only a default: an operation that already names where its file goes
// keeps that.
void save_to_documents_by_default(WebKitPrintOperation* operation)
{
    GtkPrintSettings* current = webkit_print_operation_get_print_settings(operation);
    auto settings = current ? GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_copy(current))
                            : GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
    if (gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI)
        || gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_DIR))
        return;
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_DIR, documents_folder().c_str());
    webkit_print_operation_set_print_settings(operation, settings.get());
}

} // namespace

void GtkWebviewWindow::run_print_dialog(WebKitPrintOperation* operation)
{
    if (m_print_dialog_open || !m_window)
        return;
    save_to_documents_by_default(operation);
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
