// Build tool: resolves the capability files against the permission catalogue
// into the grant table that murvo_shell compiles in.
//
//   murvo_generate_grants --catalogue catalogue.json
//       --capability default.json [--capability remote.json ...]
//       [--define NAME=VALUE ...] --output grant_data.cpp
//
// Every mistake in the files (an unknown key, permission or placeholder, a
// duplicate, a URL pattern that does not compile) fails the build here, so
// that a grant can never silently mean less or more than it says.

#include <murvo/runtime/grants.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Joins place and complaint, as in "default.json: must be an object". Because it is [[noreturn]],
// read_json and resolve_permission can end in a call to it without returning a value.
[[noreturn]] void fail(const std::string& where, const std::string& message)
{
    throw BuildError(where + ": " + message);
}

json read_json(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, "cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    try {
        return json::parse(text.str());
    } catch (const json::exception& error) {
        fail(path, std::string("is not valid JSON: ") + error.what());
    }
}

// Group and command names are limited to a-z, 0-9 and '_'. This keeps '.' and ':' free as
// separators, so "tray.show" and "tray:defaults" can be split at the first one with a single
// meaning.
bool is_name(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

void require_object(const std::string& where, const json& value)
{
    if (!value.is_object())
        fail(where, "must be an object");
}

void check_keys(const std::string& where, const json& object, const std::set<std::string>& allowed)
{
    // The type check has to come first: items() also walks arrays, with the indices as keys, so an
    // array would be reported as having an unknown key "0", and an empty one would pass.
    require_object(where, object);
    for (const auto& [key, value] : object.items()) {
        if (!allowed.contains(key))
            fail(where, "unknown key \"" + key + "\"");
    }
}

// A list of unique, non-empty strings.
std::vector<std::string> string_list(const std::string& where, const json& value, bool allow_empty = false)
{
    if (!value.is_array())
        fail(where, "must be an array of strings");
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const json& item : value) {
        if (!item.is_string() || item.get<std::string>().empty())
            fail(where, "must hold non-empty strings only");
        const std::string text = item.get<std::string>();
        if (!seen.insert(text).second)
            fail(where, "lists \"" + text + "\" twice");
        out.push_back(text);
    }
    // Commands, defaults, set members and permissions all pass this check, so whatever a
    // permission resolves to holds at least one command.
    if (out.empty() && !allow_empty)
        fail(where, "must not be empty");
    return out;
}

// `commands` holds bare names such as "show", for membership tests within a group, while
// `defaults` and `sets` hold the "tray.show" form that serves directly as a key of the grant
// table.
struct Catalogue {
    std::map<std::string, std::set<std::string>> commands; // group -> commands
    std::map<std::string, std::vector<std::string>> defaults; // group -> default commands
    std::map<std::string, std::vector<std::string>> sets; // set name -> qualified commands
};

std::string qualified(const std::string& group, const std::string& command)
{
    return group + "." + command;
}

// Reads every group before any set, because set members refer to the defaults of groups. Keys are
// tested with contains() before they are read: on a const json, operator[] with a missing key is
// undefined behaviour, not an exception.
Catalogue read_catalogue(const std::string& path)
{
    const json root = read_json(path);
    check_keys(path, root, { "description", "sets", "groups" });
    Catalogue catalogue;
    if (!root.contains("groups"))
        fail(path, "has no \"groups\"");
    require_object(path + " groups", root["groups"]);
    for (const auto& [group, body] : root["groups"].items()) {
        const std::string where = path + " group \"" + group + "\"";
        if (!is_name(group))
            fail(where, "is not a lower-case name");
        check_keys(where, body, { "commands", "defaults" });
        if (!body.contains("commands"))
            fail(where, "has no \"commands\"");
        for (const std::string& command : string_list(where + " commands", body["commands"])) {
            if (!is_name(command))
                fail(where, "command \"" + command + "\" is not a lower-case name");
            catalogue.commands[group].insert(command);
        }
        if (body.contains("defaults")) {
            for (const std::string& command : string_list(where + " defaults", body["defaults"])) {
                if (!catalogue.commands[group].contains(command))
                    fail(where, "default \"" + command + "\" is not one of its commands");
                catalogue.defaults[group].push_back(qualified(group, command));
            }
        }
    }
    if (root.contains("sets")) {
        require_object(path + " sets", root["sets"]);
        for (const auto& [name, members] : root["sets"].items()) {
            const std::string where = path + " set \"" + name + "\"";
            // A prefix that is also a group is refused, so that a set cannot take the place of
            // that group's ":defaults" in resolve_permission, where sets are looked up first.
            const auto colon = name.find(':');
            if (colon == std::string::npos || catalogue.commands.contains(name.substr(0, colon)))
                fail(where, "must be named \"<prefix>:<name>\" with a prefix that is not a group");
            std::vector<std::string>& resolved = catalogue.sets[name];
            for (const std::string& member : string_list(where, members)) {
                const auto group_colon = member.find(':');
                const std::string group = member.substr(0, group_colon);
                // The npos test has to stand first: substr(npos) would throw std::out_of_range for
                // a member without a colon. For "tray:defaults" the colon is at 4, the group is
                // "tray" and the rest is ":defaults".
                if (group_colon == std::string::npos || member.substr(group_colon) != ":defaults"
                    || !catalogue.defaults.contains(group))
                    fail(where, "member \"" + member + "\" is not the default set of a group that has one");
                const auto& commands = catalogue.defaults[group];
                resolved.insert(resolved.end(), commands.begin(), commands.end());
            }
        }
    }
    return catalogue;
}

// The commands that one permission reference stands for.
std::vector<std::string> resolve_permission(
    const std::string& where, const Catalogue& catalogue, const std::string& permission)
{
    // Tries a set, then the defaults of a group, then a single command, and fails when none
    // matches. The first two can stand for several commands; a dotted reference returns just
    // itself.
    if (const auto set = catalogue.sets.find(permission); set != catalogue.sets.end())
        return set->second;
    if (const auto colon = permission.find(':'); colon != std::string::npos) {
        const std::string group = permission.substr(0, colon);
        const auto defaults = catalogue.defaults.find(group);
        if (permission.substr(colon) == ":defaults" && defaults != catalogue.defaults.end())
            return defaults->second;
    }
    if (const auto dot = permission.find('.'); dot != std::string::npos) {
        const auto group = catalogue.commands.find(permission.substr(0, dot));
        // For "tray.show" the dot is at 4, which gives the group "tray" and the command "show". A
        // second dot stays in the command part, so "tray.show.x" matches nothing.
        if (group != catalogue.commands.end() && group->second.contains(permission.substr(dot + 1)))
            return { permission };
    }
    fail(where, "unknown permission \"" + permission + "\"");
}

std::string substitute(const std::string& where, std::string text, const std::map<std::string, std::string>& defines)
{
    for (const auto& [name, value] : defines) {
        const std::string token = "@" + name + "@";
        // The search resumes behind the inserted value, so a value that contains its own token
        // cannot make this loop endless. With HOST=local, "a/@HOST@/b" has the token at 2, and the
        // next search starts at 2 + 5 = 7.
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    // Any '@' left over counts as an undefined placeholder, so a finished pattern never holds that
    // character, not even one brought in by a value.
    if (text.find('@') != std::string::npos)
        fail(where, "\"" + text + "\" holds an unknown placeholder");
    return text;
}

struct Entry {
    bool remote = false;
    std::string pattern;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

// Checks one capability file and appends its grants to `table`. run passes the same `identifiers`
// and `table` to each call, so identifiers must be unique across files, and a command granted by
// several files collects their entries in the order of the --capability options.
void add_capability(const std::string& path, const Catalogue& catalogue,
    const std::map<std::string, std::string>& defines, std::set<std::string>& identifiers,
    std::map<std::string, std::vector<Entry>>& table)
{
    const json root = read_json(path);
    check_keys(path, root, { "identifier", "description", "context", "urls", "windows", "webviews", "permissions" });
    for (const char* key : { "identifier", "context", "windows", "permissions" }) {
        if (!root.contains(key))
            fail(path, std::string("has no \"") + key + "\"");
    }
    if (!root["identifier"].is_string() || !identifiers.insert(root["identifier"].get<std::string>()).second)
        fail(path, "needs an identifier of its own");
    if (root.contains("description") && !root["description"].is_string())
        fail(path, "\"description\" must be a string");

    const std::string context = root["context"].is_string() ? root["context"].get<std::string>() : "";
    if (context != "local" && context != "remote")
        fail(path, "\"context\" must be \"local\" or \"remote\"");
    const bool remote = context == "remote";

    std::vector<std::string> patterns;
    if (remote) {
        if (!root.contains("urls"))
            fail(path, "a remote capability needs \"urls\"");
        // string_list has already refused equal raw texts, but different ones can become equal
        // once placeholders are replaced: with A=x, "@A@/1" and "x/1" both give "x/1". Repeats are
        // therefore checked again on the result.
        std::set<std::string> seen;
        for (const std::string& raw : string_list(path + " urls", root["urls"])) {
            std::string pattern = substitute(path, raw, defines);
            // Compiled only to prove that the pattern is valid; the table keeps the text.
            auto compiled = murvo::runtime::compile_grant_pattern(pattern);
            if (!compiled)
                fail(path, "URL pattern \"" + pattern + "\" does not compile: " + compiled.error().message);
            if (!seen.insert(pattern).second)
                fail(path, "URL pattern \"" + pattern + "\" is listed twice");
            patterns.push_back(std::move(pattern));
        }
    } else if (root.contains("urls")) {
        fail(path, "a local capability takes no \"urls\"");
    }

    const std::vector<std::string> windows = string_list(path + " windows", root["windows"]);
    const std::vector<std::string> webviews = root.contains("webviews")
        ? string_list(path + " webviews", root["webviews"], true)
        : std::vector<std::string> {};

    // Covers this file alone. Listing both "tray:defaults" and "tray.show" fails on the second
    // insert when show is a default, yet two files may each grant "tray.show".
    std::set<std::string> granted;
    for (const std::string& permission : string_list(path + " permissions", root["permissions"])) {
        for (const std::string& command : resolve_permission(path, catalogue, permission)) {
            if (!granted.insert(command).second)
                fail(path, "grants \"" + command + "\" twice (again through \"" + permission + "\")");
            std::vector<Entry>& entries = table[command];
            // A remote capability yields one entry per command and pattern, so three commands and
            // two patterns make six entries with the same label lists. A local one yields one
            // entry per command.
            if (remote) {
                for (const std::string& pattern : patterns)
                    entries.push_back({ true, pattern, windows, webviews });
            } else {
                entries.push_back({ false, "", windows, webviews });
            }
        }
    }
}

// A C++ string literal for any bytes: octal escapes are never ambiguous with
// the character after them when written with all three digits.
std::string cpp_literal(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Escaping '?' keeps two question marks in a row from starting a trigraph in compilers
        // that still replace them.
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes label arrays, then the entry arrays that refer to them, then the command table. Label
// arrays go straight to `out` when first needed, while entry arrays wait in `arrays` until the
// loop is over, because each must stand behind the labels it names. `table` is a std::map, so
// commands come out sorted by name.
std::string generate(const std::map<std::string, std::vector<Entry>>& table)
{
    std::ostringstream out;
    out << "// Generated by murvo_generate_grants from shell/capabilities; edit those files.\n"
        << "#include <murvo/runtime/grants.h>\n\n"
        << "#include <span>\n#include <string_view>\n\n"
        << "namespace murvo::generated {\n\nnamespace {\n\n"
        << "using runtime::GrantCommandData;\nusing runtime::GrantContext;\nusing runtime::GrantEntryData;\n\n";

    // Label lists are shared between entries that name the same labels.
    std::map<std::vector<std::string>, std::string> label_arrays;
    // Returns the text to put in an entry and, the first time a list is seen, also writes its
    // array. The order of labels is part of the key, so {a, b} and {b, a} get separate arrays.
    const auto labels = [&](const std::vector<std::string>& list) -> std::string {
        if (list.empty())
            return "{}";
        // size() is read before the insertion, so the first array is labels_0 and the next new one
        // labels_1. For a known list emplace changes nothing, and the stored name is used.
        auto [it, inserted] = label_arrays.emplace(list, "labels_" + std::to_string(label_arrays.size()));
        if (inserted) {
            out << "constexpr std::string_view " << it->second << "[] = {";
            for (std::size_t i = 0; i < list.size(); ++i)
                out << (i ? ", " : "") << cpp_literal(list[i]);
            out << "};\n";
        }
        return it->second;
    };
    // Commands with the same entries share one array as well.
    std::map<std::string, std::string> entry_arrays;
    std::vector<std::pair<std::string, std::string>> commands; // command -> entry array
    std::ostringstream arrays;
    for (const auto& [command, entries] : table) {
        std::string lines;
        for (const Entry& entry : entries) {
            const std::string windows = labels(entry.windows);
            const std::string webviews = labels(entry.webviews);
            lines += "    {" + std::string(entry.remote ? "GrantContext::Remote" : "GrantContext::Local") + ", "
                + cpp_literal(entry.pattern) + ", " + windows + ", " + webviews + "},\n";
        }
        // The rendered lines are the key: two commands granted by the same capabilities produce
        // identical text, and both then point at one array, say entries_0.
        auto [it, inserted] = entry_arrays.emplace(lines, "entries_" + std::to_string(entry_arrays.size()));
        if (inserted)
            arrays << "constexpr GrantEntryData " << it->second << "[] = {\n" << lines << "};\n";
        commands.emplace_back(command, it->second);
    }
    out << "\n" << arrays.str() << "\nconstexpr GrantCommandData commands[] = {\n";
    for (const auto& [command, array] : commands)
        out << "    {" << cpp_literal(command) << ", " << array << "},\n";
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const GrantCommandData> grant_commands()\n{\n    return commands;\n}\n\n"
        << "}  // namespace murvo::generated\n";
    return out.str();
}

int run(int argc, char** argv)
{
    std::string catalogue_path;
    std::string output_path;
    std::vector<std::string> capability_paths;
    std::map<std::string, std::string> defines;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            fail("arguments", "\"" + argument + "\" needs a value");
        const std::string value = argv[++i];
        if (argument == "--catalogue") {
            catalogue_path = value;
        } else if (argument == "--capability") {
            capability_paths.push_back(value);
        } else if (argument == "--output") {
            output_path = value;
        } else if (argument == "--define") {
            // Splits at the first '=', so "A=b=c" defines A as "b=c". The value may be empty, the
            // name may not, and a repeated name keeps the last value.
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                fail("arguments", "--define takes NAME=VALUE, got \"" + value + "\"");
            defines[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            fail("arguments", "unknown option \"" + argument + "\"");
        }
    }
    if (catalogue_path.empty() || output_path.empty() || capability_paths.empty())
        fail("arguments", "--catalogue, --output and at least one --capability are required");

    const Catalogue catalogue = read_catalogue(catalogue_path);
    std::set<std::string> identifiers;
    std::map<std::string, std::vector<Entry>> table;
    for (const std::string& path : capability_paths)
        add_capability(path, catalogue, defines, identifiers, table);

    // The whole text exists before the output is opened and truncated, so a mistake in the
    // capability files leaves an earlier output as it was.
    const std::string text = generate(table);
    std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        fail(output_path, "cannot be written");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "murvo_generate_grants: " << error.what() << "\n";
        return 1;
    }
}
