// The packaged content at https://murvo.localhost/ (the configuration's
// packaged origin): every request the
// engine makes there is answered from the asset table, with the content type
// of the asset's kind, and anything not in the table is a 404. The engine
// never reaches the network for that host.

#include "webview2_binding.h"

#include <shlwapi.h>

namespace murvo::runtime::win32 {

std::wstring_view packaged_content_type(std::string_view path)
{
    struct Kind {
        std::string_view suffix;
        std::wstring_view type;
    };
    static constexpr Kind kinds[] = {
        { ".html", L"text/html; charset=utf-8" },
        { ".js", L"text/javascript; charset=utf-8" },
        { ".mjs", L"text/javascript; charset=utf-8" },
        { ".css", L"text/css; charset=utf-8" },
        { ".json", L"application/json" },
        { ".svg", L"image/svg+xml" },
        { ".png", L"image/png" },
        { ".ico", L"image/x-icon" },
        { ".webp", L"image/webp" },
        { ".woff2", L"font/woff2" },
        { ".txt", L"text/plain; charset=utf-8" },
    };
    for (const Kind& kind : kinds) {
        if (path.ends_with(kind.suffix))
            return kind.type;
    }
    return L"application/octet-stream";
}

void Webview2Content::serve_packaged(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    Com<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw_uri)))
        return;
    const std::string uri = take_engine_string(raw_uri);
    auto url = web::Url::parse(uri);
    // The filter names the host; anything else the engine passes on is not
    // ours to answer.
    if (!url || !is_packaged(*url))
        return;

    LPWSTR raw_method = nullptr;
    std::string method = SUCCEEDED(request->get_Method(&raw_method)) ? take_engine_string(raw_method) : "";
    const AssetTable* assets = m_window.app().config().assets;
    std::optional<std::vector<std::uint8_t>> content;
    if (assets != nullptr && (method == "GET" || method == "HEAD"))
        content = assets->get(url->pathname());

    Com<ICoreWebView2WebResourceResponse> response;
    HRESULT made = S_OK;
    if (!content) {
        made = m_environment->CreateWebResourceResponse(
            nullptr, 404, L"Not Found", L"Content-Type: text/plain; charset=utf-8", response.put());
        trace("webview packaged 404 " + std::string(url->pathname()));
    } else {
        Com<IStream> stream
            = Com<IStream>::adopt(SHCreateMemStream(content->data(), static_cast<UINT>(content->size())));
        // The page is the program's own: nothing of it is cached between
        // runs, so an updated program never shows an old page.
        const std::wstring headers = L"Content-Type: " + std::wstring(packaged_content_type(url->pathname()))
            + L"\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff";
        made = m_environment->CreateWebResourceResponse(
            method == "HEAD" ? nullptr : stream.get(), 200, L"OK", headers.c_str(), response.put());
        trace("webview packaged 200 " + std::string(url->pathname()));
    }
    if (SUCCEEDED(made) && response)
        args->put_Response(response.get());
}

} // namespace murvo::runtime::win32
