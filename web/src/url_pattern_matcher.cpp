// Matching URL-pattern components. A component's part list is compiled into
// one of a few shapes (empty, fixed text, a lone "*", one "*" between fixed
// texts) that are matched directly, or else into a small program for a
// backtracking matcher that never explores the same state twice; no
// regular-expression library is involved. The URL-matching half of the
// URLPattern API lives here too, next to what it calls on every test.

#include "url_pattern_internal.h"

#include <limits>

namespace murvo::web::url_pattern_internal {

namespace {

// The program mirrors, construct for construct, the regular expression that
// the standard generates for the part list, with the same preference order
// (greedy ".*", lazy "[^/]+?", greedy modifiers), so that exec reports the
// groups that the standard's regular expression would capture.
// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
class ProgramBuilder {
public:
    ProgramBuilder(Component& component, Options options, HostWildcard host_wildcard)
        : m_component(component)
        , m_options(options)
        , m_host_wildcard(host_wildcard)
    {
    }

    void build(const std::vector<Part>& parts)
    {
        std::uint32_t group = 0;
        for (const Part& part : parts) {
            if (part.type == PartType::FixedText) {
                fixed(part);
            } else {
                this->group(part, group);
                ++group;
            }
        }
        emit(Op::Match);
    }

private:
    std::uint32_t here() const { return static_cast<std::uint32_t>(m_component.program.size()); }

    std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0, char delimiter = '\0')
    {
        m_component.program.push_back(Instruction { op, delimiter, a, b });
        return here() - 1;
    }

    void literal(std::string_view text)
    {
        if (text.empty()) {
            return;
        }
        const auto offset = static_cast<std::uint32_t>(m_component.text.size());
        m_component.text.append(text);
        emit(Op::Literal, offset, static_cast<std::uint32_t>(text.size()));
    }

    // A Split whose alternative is patched once its target is known;
    // NO_SPLIT stands for a split that a part without "?" or "*" leaves out.
    static constexpr std::uint32_t NO_SPLIT = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t open_split() { return emit(Op::Split, here() + 1, 0); }
    std::uint32_t open_split_if(bool wanted) { return wanted ? open_split() : NO_SPLIT; }
    void close_split(std::uint32_t split)
    {
        if (split != NO_SPLIT) {
            m_component.program[split].b = here();
        }
    }

    void fixed(const Part& part)
    {
        switch (part.modifier) {
        case Modifier::None:
            literal(part.value);
            break;
        case Modifier::Optional: { // (?:text)?
            const std::uint32_t split = open_split();
            literal(part.value);
            close_split(split);
            break;
        }
        case Modifier::ZeroOrMore: { // (?:text)*
            const std::uint32_t split = open_split();
            literal(part.value);
            emit(Op::Jump, split);
            close_split(split);
            break;
        }
        case Modifier::OneOrMore: { // (?:text)+
            const std::uint32_t start = here();
            literal(part.value);
            emit(Op::Split, start, here() + 1);
            break;
        }
        }
    }

    // The body of one group: "[^d]+?", ".*", or whole hostname labels.
    // `non_empty` makes ".*" into ".+", for "(.*)?": a regular expression
    // rejects an optional group that matches the empty string, so the group
    // then stays undefined rather than capturing "".
    void body(PartType type, bool non_empty = false)
    {
        if (type == PartType::SegmentWildcard) {
            const std::uint32_t start = emit(Op::AnyExcept, 0, 0, m_options.delimiter);
            emit(Op::Split, here() + 1, start); // lazy: prefer to stop
            return;
        }
        if (m_host_wildcard == HostWildcard::WholeLabels) {
            // [^.]+(?:\.[^.]+)*
            const std::uint32_t label = emit(Op::AnyExcept, 0, 0, '.');
            emit(Op::Split, label, here() + 1);
            const std::uint32_t split = open_split();
            literal(".");
            emit(Op::Jump, label);
            close_split(split);
            return;
        }
        if (non_empty) {
            emit(Op::AnyExcept);
        }
        const std::uint32_t split = open_split(); // .*
        emit(Op::AnyExcept);
        emit(Op::Jump, split);
        close_split(split);
    }

    void group(const Part& part, std::uint32_t index)
    {
        const std::uint32_t open = 2 * index;
        const std::uint32_t close = open + 1;
        const bool repeated = part.modifier == Modifier::ZeroOrMore || part.modifier == Modifier::OneOrMore;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (!repeated) { // (X) or (X)?
                const bool optional = part.modifier == Modifier::Optional;
                const std::uint32_t split = open_split_if(optional);
                emit(Op::Save, open);
                body(part.type, optional);
                emit(Op::Save, close);
                close_split(split);
                return;
            }
            emit(Op::Save, open); // ((?:X)*) or ((?:X)+)
            if (part.modifier == Modifier::ZeroOrMore) {
                const std::uint32_t split = open_split();
                body(part.type);
                emit(Op::Jump, split);
                close_split(split);
            } else {
                const std::uint32_t start = here();
                body(part.type);
                emit(Op::Split, start, here() + 1);
            }
            emit(Op::Save, close);
            return;
        }
        if (!repeated) { // (?:p(X)s) or (?:p(X)s)?
            const std::uint32_t split = open_split_if(part.modifier == Modifier::Optional);
            literal(part.prefix);
            emit(Op::Save, open);
            body(part.type);
            emit(Op::Save, close);
            literal(part.suffix);
            close_split(split);
            return;
        }
        // (?:p((?:X)(?:s p(?:X))*)s) and, for "*", the same made optional.
        const std::uint32_t outer = open_split_if(part.modifier == Modifier::ZeroOrMore);
        literal(part.prefix);
        emit(Op::Save, open);
        body(part.type);
        const std::uint32_t loop = open_split();
        literal(part.suffix);
        literal(part.prefix);
        body(part.type);
        emit(Op::Jump, loop);
        close_split(loop);
        emit(Op::Save, close);
        literal(part.suffix);
        close_split(outer);
    }

    Component& m_component;
    Options m_options;
    HostWildcard m_host_wildcard;
};

// ---------------------------------------------------------------------------
// The matcher

constexpr std::size_t NO_POSITION = std::numeric_limits<std::size_t>::max();

// A stack that lives in place up to N entries and spills to the heap beyond,
// so that ordinary matches allocate nothing.
template <typename T, std::size_t N> class InlineStack {
public:
    void push(const T& value)
    {
        if (m_size < N) {
            m_inline[m_size] = value;
        } else {
            m_spill.push_back(value);
        }
        ++m_size;
    }
    T pop()
    {
        --m_size;
        if (m_size < N) {
            return m_inline[m_size];
        }
        T value = m_spill.back();
        m_spill.pop_back();
        return value;
    }
    [[nodiscard]] bool empty() const { return m_size == 0; }

private:
    std::array<T, N> m_inline; // entries below m_size are always written first
    std::vector<T> m_spill;
    std::size_t m_size = 0;
};

class VisitedSet {
public:
    explicit VisitedSet(std::size_t bits)
    {
        const std::size_t words = (bits + 63) / 64;
        if (words <= m_inline.size()) {
            // Only the words in use are cleared: the common match needs a
            // few, and clearing all of them would cost more than matching.
            std::fill_n(m_inline.begin(), words, std::uint64_t { 0 });
            m_words = m_inline.data();
        } else {
            m_heap.assign(words, 0);
            m_words = m_heap.data();
        }
    }
    // Marks the bit and says whether it was already set.
    bool test_and_set(std::size_t bit)
    {
        std::uint64_t& word = m_words[bit / 64];
        const std::uint64_t mask = std::uint64_t { 1 } << (bit % 64);
        const bool was_set = (word & mask) != 0;
        word |= mask;
        return was_set;
    }

private:
    std::array<std::uint64_t, 32> m_inline; // cleared as far as used
    std::vector<std::uint64_t> m_heap;
    std::uint64_t* m_words = nullptr;
};

// A backtracking matcher over the program that never explores the same
// (instruction, position) pair twice. Since the program has no
// back-references, a pair that failed once fails again, and the first path
// that reaches a pair is the one the regular expression would prefer; so the
// result, captures included, is the backtracking result, in time bounded by
// program size times input length.
//
// The visited set takes program size times input length bits. Beyond this
// bound (64 MiB, an input of millions of characters against a pattern of
// hundreds of parts) the input is refused rather than matched: an access
// rule built on a pattern then answers "no", never "yes" by mistake.
constexpr std::size_t MAX_VISITED_BITS = std::size_t { 1 } << 29U;

// `slots` receives the capture positions when it is not null.
bool run_program(const Component& component, std::string_view input, std::vector<std::size_t>* slots)
{
    struct Job {
        std::uint32_t pc;
        std::uint32_t slot; // for a restore job
        std::size_t position;
    };
    constexpr std::uint32_t RESTORE = std::numeric_limits<std::uint32_t>::max();

    const std::vector<Instruction>& program = component.program;
    const std::size_t width = input.size() + 1;
    if (width > MAX_VISITED_BITS / program.size()) {
        return false;
    }
    VisitedSet visited(program.size() * width);
    InlineStack<Job, 32> stack;
    stack.push(Job { 0, 0, 0 });
    while (!stack.empty()) {
        const Job job = stack.pop();
        if (job.pc == RESTORE) {
            (*slots)[job.slot] = job.position;
            continue;
        }
        std::uint32_t pc = job.pc;
        std::size_t position = job.position;
        for (bool alive = true; alive;) {
            if (visited.test_and_set(pc * width + position)) {
                break;
            }
            const Instruction& instruction = program[pc];
            switch (instruction.op) {
            case Op::Literal: {
                const std::string_view text = std::string_view(component.text).substr(instruction.a, instruction.b);
                if (input.substr(position).starts_with(text)) {
                    position += text.size();
                    ++pc;
                } else {
                    alive = false;
                }
                break;
            }
            case Op::AnyExcept:
                if (position < input.size()
                    && (instruction.delimiter == '\0' || input[position] != instruction.delimiter)) {
                    position += utf8_code_point_length(input, position);
                    ++pc;
                } else {
                    alive = false;
                }
                break;
            case Op::Split:
                stack.push(Job { instruction.b, 0, position });
                pc = instruction.a;
                break;
            case Op::Jump:
                pc = instruction.a;
                break;
            case Op::Save:
                if (slots != nullptr) {
                    stack.push(Job { RESTORE, instruction.a, (*slots)[instruction.a] });
                    (*slots)[instruction.a] = position;
                }
                ++pc;
                break;
            case Op::Match:
                if (position == input.size()) {
                    return true;
                }
                alive = false;
                break;
            }
        }
    }
    return false;
}

// One or more non-empty labels separated by single dots.
bool is_label_sequence(std::string_view text)
{
    return !text.empty() && text.front() != '.' && text.back() != '.' && text.find("..") == std::string_view::npos;
}

// Whether the input is an Affix match, and then `middle` is what the one
// wildcard took.
bool affix_match(const Component& component, std::string_view input, std::string_view& middle)
{
    const std::string_view text = component.text;
    if (input.size() < text.size()) {
        return false;
    }
    const std::size_t tail_size = text.size() - component.head;
    if (input.compare(0, component.head, text, 0, component.head) != 0
        || input.compare(input.size() - tail_size, tail_size, text, component.head, tail_size) != 0) {
        return false;
    }
    middle = input.substr(component.head, input.size() - text.size());
    return !component.labels_only || is_label_sequence(middle);
}

// Kept in this file, with internal linkage, so that UrlPattern::test below
// gets it inlined: it runs for every component of every test().
bool component_test(const Component& component, std::string_view input)
{
    switch (component.shape) {
    case Shape::Empty:
        return input.empty();
    case Shape::Literal:
        return input == component.text;
    case Shape::MatchAll:
        return true;
    case Shape::Affix: {
        std::string_view middle;
        return affix_match(component, input, middle);
    }
    case Shape::Program:
        return run_program(component, input, nullptr);
    }
    return false;
}

// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
std::optional<UrlPatternComponentResult> component_exec(const Component& component, std::string_view input)
{
    UrlPatternComponentResult result;
    result.input = std::string(input);
    switch (component.shape) {
    case Shape::Empty:
    case Shape::Literal:
        if (!component_test(component, input)) {
            return std::nullopt;
        }
        return result;
    case Shape::MatchAll:
        result.groups.push_back(UrlPatternGroup { component.group_names.front(), std::string(input) });
        return result;
    case Shape::Affix: {
        std::string_view middle;
        if (!affix_match(component, input, middle)) {
            return std::nullopt;
        }
        result.groups.push_back(UrlPatternGroup { component.group_names.front(), std::string(middle) });
        return result;
    }
    case Shape::Program:
        break;
    }
    std::vector<std::size_t> slots(component.group_names.size() * 2, NO_POSITION);
    if (!run_program(component, input, &slots)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < component.group_names.size(); ++i) {
        const std::size_t begin = slots[2 * i];
        const std::size_t end = slots[2 * i + 1];
        std::optional<std::string> value;
        if (begin != NO_POSITION && end != NO_POSITION) {
            value = std::string(input.substr(begin, end - begin));
        }
        result.groups.push_back(UrlPatternGroup { component.group_names[i], std::move(value) });
    }
    return result;
}

} // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-match
std::optional<UrlPatternResult> exec_components(const std::array<Component, URL_PATTERN_COMPONENT_COUNT>& components,
    const std::array<std::string, URL_PATTERN_COMPONENT_COUNT>& values)
{
    UrlPatternResult result;
    for (std::size_t i = 0; i < URL_PATTERN_COMPONENT_COUNT; ++i) {
        std::optional<UrlPatternComponentResult> component = component_exec(components[i], values[i]);
        if (!component) {
            return std::nullopt;
        }
        result.components[i] = std::move(*component);
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#compile-a-component
std::optional<CompiledComponent> compile_component(
    std::string_view input, Encoder encoder, Options options, HostWildcard host_wildcard, Error& error)
{
    std::optional<std::vector<Part>> parts = parse_pattern_string(input, options, encoder, error);
    if (!parts) {
        return std::nullopt;
    }
    CompiledComponent compiled;
    Component& component = compiled.component;
    component.pattern = generate_pattern_string(*parts, options);
    for (const Part& part : *parts) {
        if (part.type == PartType::Regexp && !compiled.unsupported_regexp) {
            compiled.unsupported_regexp = "(" + part.value + ")";
        }
        if (part.type != PartType::FixedText) {
            component.group_names.push_back(part.name);
        }
    }
    if (compiled.unsupported_regexp) {
        return compiled;
    }
    // The shapes that most hand-written patterns have (access rules above
    // all) are matched directly: fixed text, a lone "*", and one "*" between
    // fixed texts, whose group is then simply what lies between them.
    const auto is_plain = [](const Part& part, PartType type) {
        return part.type == type && part.modifier == Modifier::None && part.prefix.empty() && part.suffix.empty();
    };
    std::size_t wildcard = parts->size();
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if ((*parts)[i].type != PartType::FixedText) {
            wildcard = i;
            break;
        }
    }
    // A wildcard without a modifier takes its prefix and suffix as plain
    // text: "/*" is the text "/" and then "*".
    const bool one_plain_wildcard = wildcard < parts->size() && (*parts)[wildcard].type == PartType::FullWildcard
        && (*parts)[wildcard].modifier == Modifier::None
        && std::all_of(parts->begin(), parts->end(),
            [&](const Part& part) { return &part == &(*parts)[wildcard] || is_plain(part, PartType::FixedText); });
    if (parts->empty()) {
        component.shape = Shape::Empty;
    } else if (parts->size() == 1 && is_plain(parts->front(), PartType::FixedText)) {
        component.shape = Shape::Literal;
        component.text = parts->front().value;
    } else if (one_plain_wildcard && parts->size() == 1 && is_plain(parts->front(), PartType::FullWildcard)
        && host_wildcard == HostWildcard::AnyText) {
        component.shape = Shape::MatchAll;
    } else if (one_plain_wildcard) {
        component.shape = Shape::Affix;
        component.labels_only = host_wildcard == HostWildcard::WholeLabels;
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const Part& part = (*parts)[i];
            if (i == wildcard) {
                component.text += part.prefix;
                component.head = static_cast<std::uint32_t>(component.text.size());
                component.text += part.suffix;
            } else {
                component.text += part.value;
            }
        }
    } else {
        component.shape = Shape::Program;
        ProgramBuilder(component, options, host_wildcard).build(*parts);
    }
    return compiled;
}

Error unsupported_regexp_error(std::string_view component, std::string_view regexp)
{
    return make_error("regular-expression groups are not supported: " + quoted(regexp) + " in the "
        + std::string(component) + " pattern");
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol)
{
    return std::any_of(SPECIAL_SCHEMES.begin(), SPECIAL_SCHEMES.end(),
        [&](std::string_view scheme) { return component_test(protocol, scheme); });
}

} // namespace murvo::web::url_pattern_internal

namespace murvo::web {

using namespace url_pattern_internal;

namespace {

// The values of a URL that the components are matched against.
std::array<std::string, URL_PATTERN_COMPONENT_COUNT> url_values(const Url& url)
{
    return { std::string(url.scheme()), url.username(), url.password(), url.hostname(), url.port(), url.pathname(),
        std::string(url.query()), std::string(url.fragment()) };
}

} // namespace

bool UrlPattern::test(const Url& url) const
{
    // The components most likely to differ come first, and a lone "*" is
    // never read from the URL at all.
    const auto matches = [&](UrlPatternComponent which, auto&& read) {
        const Component& component = m_compiled->components[static_cast<std::size_t>(which)];
        if (component.shape == Shape::MatchAll) {
            return true;
        }
        return component_test(component, read());
    };
    // Views into the URL's serialisation: a test allocates nothing.
    return matches(UrlPatternComponent::Protocol, [&] { return url.scheme(); })
        && matches(UrlPatternComponent::Hostname, [&] { return url.hostname_view(); })
        && matches(UrlPatternComponent::Port, [&] { return url.port_view(); })
        && matches(UrlPatternComponent::Pathname, [&] { return url.pathname_view(); })
        && matches(UrlPatternComponent::Search, [&] { return url.query(); })
        && matches(UrlPatternComponent::Hash, [&] { return url.fragment(); })
        && matches(UrlPatternComponent::Username, [&] { return url.username_view(); })
        && matches(UrlPatternComponent::Password, [&] { return url.password_view(); });
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<Url> url;
    if (base_url) {
        url = Url::parse(input, *base_url);
    } else {
        url = Url::parse(input);
    }
    return url && test(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const
{
    return exec_components(m_compiled->components, url_values(url));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input, std::optional<std::string_view> base_url) const
{
    std::optional<Url> url;
    if (base_url) {
        url = Url::parse(input, *base_url);
    } else {
        url = Url::parse(input);
    }
    if (!url) {
        return std::nullopt;
    }
    return exec(*url);
}

} // namespace murvo::web
