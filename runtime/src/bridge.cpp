#include <murvo/runtime/bridge.h>
#include <murvo/runtime/grants.h>
#include <murvo/web/url.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace murvo::runtime {

namespace {

// The JSON text of a value; text that is not UTF-8 has its faults replaced.
std::string json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the text is one JSON object, checked without building it. The
// parser skips a byte-order mark and whitespace before the first token.
bool is_json_object(std::string_view text)
{
    if (!nlohmann::json::accept(text))
        return false;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::size_t first = text.find_first_not_of(" \t\n\r");
    return first != std::string_view::npos && text[first] == '{';
}

// Only the pages of the packaged content and of the web may talk to the
// shell at all; the grants then decide which commands each origin gets.
bool is_bridge_origin(const web::Url& url, const AppConfig& config)
{
    std::string_view scheme = url.scheme();
    return scheme == "https" || scheme == "http"
        || (!config.packaged_content_scheme.empty() && scheme == config.packaged_content_scheme);
}

BridgeDecision refused(std::string reason)
{
    return { BridgeOutcome::Refused, std::move(reason), nullptr };
}

BridgeDecision answered(const nlohmann::json& value)
{
    return { BridgeOutcome::Answered, json_text(value), nullptr };
}

} // namespace

Status check_bridge_names(const BridgeNames& names)
{
    const std::string& global = names.page_global;
    auto identifier_start
        = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    const bool identifier = !global.empty() && identifier_start(global.front())
        && std::all_of(
            global.begin(), global.end(), [&](char c) { return identifier_start(c) || (c >= '0' && c <= '9'); });
    if (!identifier)
        return Error { "the bridge's page global \"" + global + "\" is not a JavaScript identifier" };
    if (names.call_message.empty() || names.reply_message.empty() || names.activation_message.empty())
        return Error { "the bridge's message names are missing" };
    return {};
}

BridgeDecision check_bridge_call(const BridgeCall& call, const AppConfig& config,
    std::span<const std::unique_ptr<Service>> services, const Window& window)
{
    if (!call.top_level_document || !config.grants)
        return refused("not allowed");
    auto url = web::Url::parse(call.document_url);
    if (!url || !is_bridge_origin(*url, config) || !config.grants->is_allowed(call.command, window.label(), *url))
        return refused("not allowed");

    if (!is_json_object(call.args_json))
        return refused("invalid arguments");

    std::string_view group = call.command.substr(0, call.command.find('.'));
    for (const auto& service : services) {
        if (!service->command_group().empty() && service->command_group() == group)
            return { BridgeOutcome::Routed, {}, service.get() };
    }

    if (call.command == "app.name")
        return answered(config.product_name);
    if (call.command == "app.version")
        return answered(config.version.to_string());
    if (call.command == "app.identifier")
        return answered(config.identifier);
    if (call.command == "window.title")
        return answered(window.title());
    return refused("unsupported command");
}

} // namespace murvo::runtime
