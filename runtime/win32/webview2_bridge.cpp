// The script bridge over the engine's web messages. The page's half
// (the page global that the application names, installed before any of the
// page's scripts) posts
// {"type": <call message>, "id", "command", "args"} and waits for the reply
// {"type": <reply message>, "id", "ok", "value" | "error"} with the same id,
// under the application's names for the bridge's messages.
//
// Each call is judged by the document that sent it, as the engine reports
// it, never by anything the message says: the engine raises this event for
// the top-level document only (sub-frames' messages go to their frames'
// own events, which nothing here listens to), and a message whose sender is
// no longer the document the window shows is refused as coming from a
// document that has gone. The portable check then decides. An answer goes
// only to the document that asked: one that comes after the window moved on
// to another document is dropped.

#include "webview2_binding.h"

#include <murvo/runtime/bridge.h>

#include <murvo/web/json.h>

#include <nlohmann/json.hpp>

namespace murvo::runtime::win32 {

namespace {

// Runs once per top-level document, before the page's own scripts, so it
// captures the built-ins before a page could replace them. The property is
// neither writable nor configurable, so page script cannot replace or
// redefine it.
constexpr char bridge_script_head[] = R"JS((function (CALL, REPLY) {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var post = webview.postMessage.bind(webview), listen = webview.addEventListener.bind(webview);
  var P = Promise, E = Error, S = String, stringify = JSON.stringify, parse = JSON.parse;
  var pending = Object.create(null), next = 0;
  listen('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object' || data.type !== REPLY) return;
    var id = S(data.id), call = pending[id];
    if (!call) return;
    delete pending[id];
    if (data.ok === true) {
      try { call.resolve(parse(S(data.value))); } catch (e) { call.reject(e); }
    } else {
      call.reject(new E(S(data.error)));
    }
  });
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      var id = S(++next);
      pending[id] = { resolve: resolve, reject: reject };
      post({ type: CALL, id: id, command: S(command), args: stringify(args === undefined ? {} : args) });
    });
  }
  Object.defineProperty(window, ')JS";
constexpr char bridge_script_tail[] = R"JS(', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
}))JS";

} // namespace

std::string bridge_page_script(const BridgeNames& names)
{
    // The global is an identifier (check_bridge_names); the message names
    // go in as JSON string literals, whatever they hold.
    return bridge_script_head + names.page_global + bridge_script_tail + "("
        + web::json_string_literal(names.call_message) + ", " + web::json_string_literal(names.reply_message) + ");";
}

// One call awaiting its answer. Whatever happens, the page's promise settles
// at most once: an invocation dropped without an answer rejects it.
class Webview2Invocation final : public Invocation {
public:
    Webview2Invocation(
        Webview2Content& content, std::uint64_t document, std::string id, std::string command, std::string args)
        : m_content(&content)
        , m_alive(content.m_alive)
        , m_document(document)
        , m_id(std::move(id))
        , m_command(std::move(command))
        , m_args(std::move(args))
    {
    }
    ~Webview2Invocation() override { settle(false, "the command was dropped"); }
    Webview2Invocation(const Webview2Invocation&) = delete;
    Webview2Invocation& operator=(const Webview2Invocation&) = delete;

    std::string_view command() const override { return m_command; }
    std::string_view args_json() const override { return m_args; }
    void resolve_json(std::string answer) override { settle(true, answer); }
    void reject(std::string message) override { settle(false, message); }

private:
    void settle(bool ok, const std::string& text)
    {
        if (m_settled)
            return;
        m_settled = true;
        // The window and its webview may have gone meanwhile.
        if (m_alive.expired())
            return;
        m_content->reply(m_document, m_id, ok, text);
    }

    Webview2Content* m_content;
    std::weak_ptr<Webview2Content::Alive> m_alive;
    std::uint64_t m_document;
    std::string m_id;
    std::string m_command;
    std::string m_args;
    bool m_settled = false;
};

void Webview2Content::reply(std::uint64_t document, const std::string& id, bool ok, const std::string& text)
{
    if (document != m_document || !m_webview) {
        trace("webview bridge reply dropped " + id);
        return;
    }
    nlohmann::json message = { { "type", m_window.app().config().bridge.reply_message }, { "id", id }, { "ok", ok } };
    message[ok ? "value" : "error"] = text;
    const std::string json = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    m_webview->PostWebMessageAsJson(wide(json).c_str());
    trace("webview bridge reply " + id + (ok ? " ok " : " refused ") + text);
}

HRESULT Webview2Content::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    LPWSTR raw_source = nullptr;
    LPWSTR raw_current = nullptr;
    LPWSTR raw_json = nullptr;
    const std::string source = SUCCEEDED(args->get_Source(&raw_source)) ? take_engine_string(raw_source) : "";
    const std::string current = SUCCEEDED(m_webview->get_Source(&raw_current)) ? take_engine_string(raw_current) : "";
    const std::string json = SUCCEEDED(args->get_WebMessageAsJson(&raw_json)) ? take_engine_string(raw_json) : "";

    // Only the bridge's own messages are answered; anything else a page
    // posts is none of the shell's business and gets nothing.
    // A page may post anything: every member is read only when it is a
    // string, never converted.
    const nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
    auto text_member = [&message](const char* name) -> std::optional<std::string> {
        if (!message.is_object())
            return std::nullopt;
        const auto found = message.find(name);
        if (found == message.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    const auto type = text_member("type");
    const auto id_member = text_member("id");
    if (!type || *type != m_window.app().config().bridge.call_message || !id_member) {
        trace("webview bridge message ignored");
        return S_OK;
    }
    const std::string id = *id_member;
    const std::uint64_t document = m_document;
    const auto command_member = text_member("command");
    const auto args_member = text_member("args");
    if (!command_member || !args_member) {
        reply(document, id, false, "malformed call");
        return S_OK;
    }
    const std::string command = *command_member;
    const std::string arguments = *args_member;

    BridgeCall call;
    call.command = command;
    call.args_json = arguments;
    call.document_url = source;
    // The sender is the document the window shows, not one it has left.
    call.top_level_document = !source.empty() && source == current;
    Win32App& app = m_window.app();
    BridgeDecision decision = check_bridge_call(call, app.config(), app.parts().services, m_window);
    switch (decision.outcome) {
    case BridgeOutcome::Refused:
        trace("webview bridge refused " + command + ": " + decision.text);
        reply(document, id, false, decision.text);
        break;
    case BridgeOutcome::Answered:
        reply(document, id, true, decision.text);
        break;
    case BridgeOutcome::Routed:
        decision.handler->handle_command(
            app, std::make_shared<Webview2Invocation>(*this, document, id, command, arguments));
        break;
    }
    return S_OK;
}

} // namespace murvo::runtime::win32
