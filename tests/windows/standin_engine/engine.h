// The stand-in engine's insides: COM objects over the SDK's interfaces (their
// unimplemented methods from the generated Defaults_ classes), the engine's
// thread and its queue, the report, and the objects that the control API
// scripts.
#pragma once

#include <windows.h>

#include <WebView2.h>
#include <wrl/client.h>

#include "standin_defaults.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

using Microsoft::WRL::ComPtr;

// --- Text ---------------------------------------------------------------

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// A string the interfaces hand out: CoTaskMemAlloc'd, the caller frees it.
LPWSTR co_string(std::wstring_view text);
// A string the control API hands out: malloc'd, freed by standin_free.
char* c_string(std::string_view text);
std::wstring or_empty(LPCWSTR text);
std::string number(double value);
std::string hex(std::uintptr_t value);

// --- The report -----------------------------------------------------------

// One line of what the code under test asked (line breaks escaped).
void report(std::string_view line);
std::string take_report();

// --- The engine's thread --------------------------------------------------

// Makes the calling thread the engine's (the first environment creation):
// a hidden window on it receives the posted work.
void adopt_engine_thread();
bool on_engine_thread();
bool have_engine_thread();
// Runs task later from the engine thread's message loop.
void post(std::function<void()> task);
// Runs task on the engine's thread now and returns when it has run.
void run_on_engine(const std::function<void()>& task);

// The end of a scripted sequence that may wait on deferrals: finished on
// the engine's thread, waited for on any.
class Completion {
public:
    Completion();
    ~Completion();
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    void finish(int result);
    // The result, or STANDIN_TIMED_OUT after the deadline.
    int wait();

private:
    HANDLE event_;
    std::atomic<bool> done_ { false };
    std::atomic<int> result_ { 0 };
};

// Runs start on the engine's thread with a completion that the sequence
// finishes, and waits for it.
int scripted(const std::function<void(const std::shared_ptr<Completion>&)>& start);

// --- COM objects ------------------------------------------------------------

// IUnknown over a generated Defaults_ class: the object answers every
// interface of its chain.
template <class Base> class Object : public Base {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || Base::has_interface(iid)) {
            *object = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~Object() = default;

private:
    std::atomic<ULONG> references_ { 1 };
};

// What a getter hands out.
template <class T, class V> HRESULT out(T* target, V value)
{
    if (!target)
        return E_POINTER;
    *target = static_cast<T>(value);
    return S_OK;
}
inline HRESULT out_string(LPWSTR* target, std::wstring_view value)
{
    if (!target)
        return E_POINTER;
    *target = co_string(value);
    return *target ? S_OK : E_OUTOFMEMORY;
}

template <class T, class... A> ComPtr<T> make(A&&... arguments)
{
    ComPtr<T> object;
    object.Attach(new T(std::forward<A>(arguments)...));
    return object;
}

// Hands out an object as one of its interfaces, with a reference.
template <class I, class T> HRESULT give(const ComPtr<T>& object, I** out)
{
    if (!out)
        return E_POINTER;
    *out = object.Get();
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

// The handlers of one event, called in the order added; one that removes
// itself (or another) while the event runs is still called this time, as
// the engine's snapshot of its handlers does.
template <class Handler> class Event {
public:
    using HandlerType = Handler;

    HRESULT add(Handler* handler, EventRegistrationToken* token, std::string_view name)
    {
        if (!handler || !token)
            return E_POINTER;
        token->value = next_++;
        handlers_.emplace_back(token->value, handler);
        report(std::string("add_") + std::string(name));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token, std::string_view name)
    {
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        report(std::string("remove_") + std::string(name));
        return S_OK;
    }
    template <class... A> void raise(A... arguments)
    {
        const auto snapshot = handlers_;
        for (const auto& entry : snapshot)
            entry.second->Invoke(arguments...);
    }
    bool empty() const { return handlers_.empty(); }

private:
    std::vector<std::pair<std::int64_t, ComPtr<Handler>>> handlers_;
    std::int64_t next_ = 1;
};

// An event's deferral: what the engine does after the handlers waits for it
// when one of them took it.
class Deferral final : public Object<Defaults_ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override;
    void then(std::function<void()> next);

private:
    bool completed_ = false;
    std::function<void()> next_;
};

// The part of an event's arguments that hands out a deferral.
class Deferrable {
public:
    HRESULT get_deferral(ICoreWebView2Deferral** deferral);
    // Runs next once the handlers are done: now, or when the deferral
    // they took completes.
    void after_handlers(std::function<void()> next);

private:
    ComPtr<Deferral> deferral_;
};

// --- Configuration ----------------------------------------------------------

struct Config {
    std::optional<std::wstring> browser_version = std::wstring(L"131.0.2903.40");
    HRESULT environment_returned = S_OK;
    HRESULT environment_completed = S_OK;
    HRESULT controller_completed = S_OK;
    std::wstring script_result = L"null";
};
Config& config();

// --- The engine's objects ---------------------------------------------------

class Environment;
class Controller;
class WebView;
class Frame;

// The open webviews, the latest last (the one the control API scripts).
std::vector<WebView*>& open_webviews();
WebView* scripted_webview();

ComPtr<Environment> make_environment(std::wstring browser_folder, std::wstring user_data_folder);

} // namespace standin
