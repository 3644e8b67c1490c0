/*
 * Words the question for a camera, microphone or screen request and keeps the answers by origin,
 * so that later requests can be decided without asking. Storing and deciding reach the answers
 * through one shared helper, which ties each requested kind to its slot.
 */
#include <murvo/runtime/media_capture.h>

#include <array>
#include <utility>

namespace murvo::runtime {

std::string media_request_question(std::string_view host, MediaRequest request)
{
    std::string devices;
    if (request.camera)
        devices = "camera";
    if (request.microphone)
        devices += devices.empty() ? "microphone" : " and microphone";

    std::string question(host);
    question += " wants to ";
    if (request.screen) {
        question += "share your screen";
        if (!devices.empty())
            question += " and ";
    }
    if (!devices.empty())
        question += "use your " + devices;
    return question;
}

namespace {

// The kinds a request asks for, each with the slot that keeps its answer.
template <typename Kept> auto asked_slots(Kept& kept, MediaRequest request)
{
    // The pointers follow the constness of kept: decide gets slots it can only read, remember gets
    // writable ones.
    return std::array<std::pair<bool, decltype(&kept.microphone)>, 3> { {
        { request.microphone, &kept.microphone },
        { request.camera, &kept.camera },
        { request.screen, &kept.screen },
    } };
}

} // namespace

MediaDecision MediaAnswers::decide(std::string_view origin, MediaRequest request) const
{
    if (request.empty())
        return MediaDecision::Deny;
    auto found = m_answers.find(origin);
    if (found == m_answers.end())
        return MediaDecision::Ask;
    bool all_allowed = true;
    for (const auto& [asked, slot] : asked_slots(found->second, request)) {
        if (!asked)
            continue;
        // One denied kind denies the whole request, even if others are unanswered. With the camera
        // allowed and the microphone unanswered, the result is Ask.
        if (*slot == MediaAnswer::Deny)
            return MediaDecision::Deny;
        all_allowed = all_allowed && *slot == MediaAnswer::Allow;
    }
    return all_allowed ? MediaDecision::Allow : MediaDecision::Ask;
}

void MediaAnswers::remember(std::string_view origin, MediaRequest request, MediaAnswer answer)
{
    auto found = m_answers.find(origin);
    if (found == m_answers.end())
        found = m_answers.emplace(std::string(origin), Kept {}).first;
    for (const auto& [asked, slot] : asked_slots(found->second, request)) {
        // The first answer stays. If the camera was denied, a later Allow for camera and
        // microphone fills only the microphone's slot.
        if (asked && !*slot)
            *slot = answer;
    }
}

} // namespace murvo::runtime
