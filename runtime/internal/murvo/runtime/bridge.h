// The script bridge's check, the same for every backend. A backend receives
// a page's call in whatever form its engine delivers messages, hands it to
// check_bridge_call() together with the sending document's address, and
// does what the decision says: send the refusal, send the answer, or give
// the call to the service that handles it. Nothing of the check is left to
// the backend, so that no port can lose a part of it.
//
// A backend's whole part, in outline:
//
//     auto decision = check_bridge_call({command, args, document_url, top_level},
//                                       app.config(), parts.services, window);
//     switch (decision.outcome) {
//     case BridgeOutcome::Refused:  reply(false, decision.text); break;
//     case BridgeOutcome::Answered: reply(true, decision.text); break;
//     case BridgeOutcome::Routed:
//         decision.handler->handle_command(app, std::make_shared<MyInvocation>(message, ...));
//         break;
//     }
//
// The page's promise settles with the reply: resolved with the JSON text of
// an answer, rejected with the text of a refusal.
#pragma once

#include <murvo/runtime/app.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace murvo::runtime {

// One call as a page made it, before anything of it is trusted.
struct BridgeCall {
    // The command's name, "group.name" ("notification.notify").
    std::string_view command;
    // The arguments as the page sent them: meant to be the text of one JSON
    // object, not yet checked.
    std::string_view args_json;
    // The address of the document that sent the call, as the engine reports
    // it for the sending frame (never as the page claims it).
    std::string_view document_url;
    // Whether that document is the window's top-level document. Documents of
    // sub-frames get nothing: grants are given to pages, and a frame inside
    // a granted page may come from anywhere.
    bool top_level_document = false;
};

enum class BridgeOutcome : std::uint8_t {
    // Refused: the page's promise is rejected with `text`.
    Refused,
    // Routed: `handler` answers the call (Service::handle_command).
    Routed,
    // Answered by the runtime itself: the promise resolves with `text`, the
    // JSON text of the answer.
    Answered,
};

struct BridgeDecision {
    BridgeOutcome outcome = BridgeOutcome::Refused;
    // Refused: the reason, as the page sees it ("not allowed", "invalid
    // arguments", "unsupported command"). Answered: the answer's JSON text.
    std::string text;
    // Routed: the service whose command group the command belongs to.
    Service* handler = nullptr;
};

// Checks one call, in this order, and stops at the first failure:
//   1. the sending document is the top-level one, its address parses and its
//      scheme is http, https or the packaged content's
//      (config.packaged_content_scheme), and config.grants allows the
//      command for that address in `window` (by its label): else refused,
//      "not allowed" (also when the application has no grants at all);
//   2. the arguments are one JSON object: else refused, "invalid arguments";
//   3. a service whose command group is the command's group ("notification"
//      for "notification.notify") gets it: routed;
//   4. the core commands are answered here: "app.name", "app.version",
//      "app.identifier" from the configuration, "window.title" from
//      `window` (Window::title()): answered;
//   5. anything else: refused, "unsupported command".
// The grant comes first, so that a page learns nothing of a command it may
// not run, not even whether its arguments would do.
// Whether the names can serve a bridge: a backend writes the page global
// into a script of its own, so it must be a JavaScript identifier (ASCII
// letters, digits, "_" and "$", not starting with a digit), and the engines
// take message names as they are, so none may be empty.
[[nodiscard]] Status check_bridge_names(const BridgeNames& names);

[[nodiscard]] BridgeDecision check_bridge_call(const BridgeCall& call, const AppConfig& config,
    std::span<const std::unique_ptr<Service>> services, const Window& window);

} // namespace murvo::runtime
