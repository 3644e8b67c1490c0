// Camera, microphone and screen capture by pages: what a request asks for,
// how the user is asked about it, and the answers the user has given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace murvo::runtime {

// What one request of a page asks to capture. getUserMedia() asks for the
// microphone, the camera or both; getDisplayMedia() for the screen.
struct MediaRequest {
    bool microphone = false;
    bool camera = false;
    bool screen = false;

    [[nodiscard]] bool empty() const { return !microphone && !camera && !screen; }
    friend bool operator==(const MediaRequest&, const MediaRequest&) = default;
};

// The question put to the user, naming the page's host and what it asks
// for: "murvo.app wants to use your microphone", "… wants to use your camera
// and microphone", "… wants to share your screen".
[[nodiscard]] std::string media_request_question(std::string_view host, MediaRequest request);

enum class MediaAnswer : std::uint8_t { Allow, Deny };
enum class MediaDecision : std::uint8_t { Allow, Deny, Ask };

// The user's answers, per origin and per kind of device, for as long as the
// object lives (the program keeps one per window for the whole run), so
// that a page is asked about each kind once: a second request for the
// microphone gets the first answer, one for the camera is still asked.
class MediaAnswers {
public:
    // Deny when the user refused the origin any kind the request asks for,
    // Allow when they allowed it every one of them, and Ask otherwise.
    [[nodiscard]] MediaDecision decide(std::string_view origin, MediaRequest request) const;

    // Keeps the answer for each kind the request asks for that had none;
    // an earlier answer for a kind stands.
    void remember(std::string_view origin, MediaRequest request, MediaAnswer answer);

private:
    struct Kept {
        std::optional<MediaAnswer> microphone;
        std::optional<MediaAnswer> camera;
        std::optional<MediaAnswer> screen;
    };
    std::map<std::string, Kept, std::less<>> m_answers;
};

} // namespace murvo::runtime
