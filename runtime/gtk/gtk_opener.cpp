// Opens URLs with the desktop's default handler for their scheme.

#include "gtk_backend.h"

#include <murvo/runtime/backend.h>

namespace murvo::runtime::gtk {

namespace {

class GioOpenerService final : public Service, public Opener {
public:
    std::string_view name() const override { return "opener"; }

    Status open_url(std::string_view text) override
    {
        if (auto url = backend::external_url(text); !url)
            return url.error();
        // GIO hands the text to the handler byte for byte.
        std::string uri(text);
        // The launch is asynchronous; its failure (no handler) is dropped on
        // purpose, as for every opener failure.
        g_app_info_launch_default_for_uri_async(
            uri.c_str(), nullptr, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (!g_app_info_launch_default_for_uri_finish(result, &error))
                    g_clear_error(&error);
            },
            nullptr);
        return {};
    }
};

} // namespace

} // namespace murvo::runtime::gtk

namespace murvo::runtime {

std::unique_ptr<Service> make_opener_service()
{
    return std::make_unique<gtk::GioOpenerService>();
}

} // namespace murvo::runtime
