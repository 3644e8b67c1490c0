// Headers, the resource request and response, web messages and downloads.

#include "event_args.h"
#include "standin_engine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cwctype>

namespace standin {

namespace {

bool same_name(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
        return std::towlower(x) == std::towlower(y);
    });
}

std::wstring trimmed(std::wstring_view text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos)
        return {};
    const auto last = text.find_last_not_of(L" \t");
    return std::wstring(text.substr(first, last - first + 1));
}

} // namespace

void Headers::parse(std::wstring_view text)
{
    while (!text.empty()) {
        const auto end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        const auto colon = line.find(L':');
        if (colon == std::wstring_view::npos || colon == 0)
            continue;
        entries.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
}

std::optional<std::wstring> Headers::find(std::wstring_view name) const
{
    for (const auto& [key, value] : entries)
        if (same_name(key, name))
            return value;
    return std::nullopt;
}

std::vector<std::pair<std::wstring, std::wstring>> Headers::all(std::wstring_view name) const
{
    std::vector<std::pair<std::wstring, std::wstring>> found;
    for (const auto& entry : entries)
        if (same_name(entry.first, name))
            found.push_back(entry);
    return found;
}

void Headers::set(std::wstring_view name, std::wstring_view value)
{
    remove(name);
    entries.emplace_back(std::wstring(name), std::wstring(value));
}

void Headers::remove(std::wstring_view name)
{
    std::erase_if(entries, [&](const auto& entry) { return same_name(entry.first, name); });
}

std::string Headers::joined() const
{
    std::string text;
    for (const auto& [name, value] : entries) {
        if (!text.empty())
            text += "\r\n";
        text += utf8(name) + ": " + utf8(value);
    }
    return text;
}

HRESULT HeadersIterator::GetCurrentHeader(LPWSTR* name, LPWSTR* value)
{
    if (!name || !value)
        return E_POINTER;
    if (position_ >= entries_.size())
        return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    *name = co_string(entries_[position_].first);
    *value = co_string(entries_[position_].second);
    return S_OK;
}

HRESULT HeadersIterator::get_HasCurrentHeader(BOOL* has)
{
    return out(has, position_ < entries_.size());
}

HRESULT HeadersIterator::MoveNext(BOOL* has)
{
    if (position_ < entries_.size())
        ++position_;
    return out(has, position_ < entries_.size());
}

HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value)
{
    const auto found = headers.find(or_empty(name));
    if (!found)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return out_string(value, *found);
}

HRESULT RequestHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value)
{
    return give(make<HeadersIterator>(headers.all(or_empty(name))), value);
}

HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value)
{
    return out(value, headers.find(or_empty(name)).has_value());
}

HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value)
{
    headers.set(or_empty(name), or_empty(value));
    return S_OK;
}

HRESULT RequestHeaders::RemoveHeader(LPCWSTR name)
{
    headers.remove(or_empty(name));
    return S_OK;
}

HRESULT RequestHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value)
{
    return give(make<HeadersIterator>(headers.entries), value);
}

HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value)
{
    headers.entries.emplace_back(or_empty(name), or_empty(value));
    return S_OK;
}

HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value)
{
    return out(value, headers.find(or_empty(name)).has_value());
}

HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value)
{
    const auto found = headers.find(or_empty(name));
    if (!found)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return out_string(value, *found);
}

HRESULT ResponseHeaders::GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value)
{
    return give(make<HeadersIterator>(headers.all(or_empty(name))), value);
}

HRESULT ResponseHeaders::GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value)
{
    return give(make<HeadersIterator>(headers.entries), value);
}

HRESULT ResourceRequest::get_Uri(LPWSTR* value)
{
    return out_string(value, uri);
}

HRESULT ResourceRequest::put_Uri(LPCWSTR value)
{
    uri = or_empty(value);
    return S_OK;
}

HRESULT ResourceRequest::get_Method(LPWSTR* value)
{
    return out_string(value, method);
}

HRESULT ResourceRequest::put_Method(LPCWSTR value)
{
    method = or_empty(value);
    return S_OK;
}

HRESULT ResourceRequest::get_Content(IStream** value)
{
    return give(content, value);
}

HRESULT ResourceRequest::put_Content(IStream* value)
{
    content = value;
    return S_OK;
}

HRESULT ResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders** value)
{
    return give(headers, value);
}

HRESULT ResourceResponse::get_Content(IStream** value)
{
    return give(content, value);
}

HRESULT ResourceResponse::put_Content(IStream* value)
{
    content = value;
    return S_OK;
}

HRESULT ResourceResponse::get_Headers(ICoreWebView2HttpResponseHeaders** value)
{
    return give(headers, value);
}

HRESULT ResourceResponse::get_StatusCode(int* value)
{
    return out(value, status);
}

HRESULT ResourceResponse::put_StatusCode(int value)
{
    status = value;
    return S_OK;
}

HRESULT ResourceResponse::get_ReasonPhrase(LPWSTR* value)
{
    return out_string(value, reason);
}

HRESULT ResourceResponse::put_ReasonPhrase(LPCWSTR value)
{
    reason = or_empty(value);
    return S_OK;
}

std::string ResourceResponse::body() const
{
    std::string bytes;
    if (!content)
        return bytes;
    const LARGE_INTEGER start {};
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = content->Read(buffer, sizeof buffer, &read);
        bytes.append(buffer, read);
        if (FAILED(result) || read == 0)
            break;
    }
    return bytes;
}

HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** value)
{
    return give(request, value);
}

HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** value)
{
    return give(response, value);
}

HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* value)
{
    response = value;
    return S_OK;
}

HRESULT ResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral)
{
    return get_deferral(deferral);
}

HRESULT ResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value)
{
    return out(value, context);
}

HRESULT ResourceRequestedArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* value)
{
    return out(value, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}

HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    const auto message = nlohmann::json::parse(utf8(json), nullptr, false);
    if (!message.is_string())
        return E_INVALIDARG;
    return out_string(value, wide(message.get<std::string>()));
}

// --- Downloads ----------------------------------------------------------------

void DownloadOperation::start()
{
    ComPtr<DownloadOperation> self(this);
    // The file is made, or the download fails as a file failure. Writing
    // over a file that is there is reported, for tests that check that the
    // code under test never lets a download replace one.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        report("download replaces " + utf8(path));
    const HANDLE file
        = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        post([self] { self->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED); });
        return;
    }
    CloseHandle(file);
    post([self] { self->write_part(self->bytes.size() / 2); });
}

void DownloadOperation::write_part(std::size_t end)
{
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || browser_gone)
        return;
    const HANDLE file
        = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const auto begin = static_cast<std::size_t>(received);
    const bool wrote = file != INVALID_HANDLE_VALUE
        && WriteFile(file, bytes.data() + begin, static_cast<DWORD>(end - begin), &written, nullptr)
        && written == end - begin;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!wrote) {
        interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
        return;
    }
    received = static_cast<INT64>(end);
    bytes_received_changed.raise(this, static_cast<IUnknown*>(nullptr));
    ComPtr<DownloadOperation> self(this);
    if (end < bytes.size()) {
        if (ending == STANDIN_DOWNLOAD_FAILS) {
            post([self] { self->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED); });
            return;
        }
        if (ending == STANDIN_DOWNLOAD_STALLS) {
            // Still in progress; the test goes on meanwhile.
            finish();
            return;
        }
        post([self] { self->write_part(self->bytes.size()); });
        return;
    }
    if (ending == STANDIN_DOWNLOAD_FAILS) {
        post([self] { self->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED); });
        return;
    }
    state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
    state_changed.raise(this, static_cast<IUnknown*>(nullptr));
    finish();
}

void DownloadOperation::interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why)
{
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS || browser_gone)
        return;
    // An interrupted download leaves no partial file behind.
    DeleteFileW(path.c_str());
    state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    reason = why;
    state_changed.raise(this, static_cast<IUnknown*>(nullptr));
    finish();
}

void DownloadOperation::finish()
{
    if (completion)
        std::exchange(completion, nullptr)->finish(state);
}

void DownloadOperation::browser_exited()
{
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
        return;
    // The process that wrote it is gone: the partial file stays as it was
    // left, and no state change is ever raised.
    browser_gone = true;
    finish();
}

HRESULT DownloadOperation::Cancel()
{
    report("Download.Cancel");
    if (browser_gone)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    ComPtr<DownloadOperation> self(this);
    post([self] { self->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED); });
    return S_OK;
}

} // namespace standin
