// Camera, microphone and screen capture: which pages may ask, what the user
// is asked, and the answers kept for the rest of the run.

#include "media_policy.h"

#include <murvo/build_settings.h>
#include <murvo/runtime/media_capture.h>

#include <gtest/gtest.h>

#include <string>

using murvo::may_request_media;
using murvo::runtime::media_request_question;
using murvo::runtime::MediaAnswer;
using murvo::runtime::MediaAnswers;
using murvo::runtime::MediaDecision;
using murvo::runtime::MediaRequest;
using murvo::web::Url;

namespace {

const std::string DOMAIN(murvo::settings::SERVICE_DOMAIN);
const std::string HOSTED(murvo::settings::HOSTED_APP_HOST);

constexpr MediaRequest MICROPHONE { .microphone = true };
constexpr MediaRequest CAMERA { .camera = true };
constexpr MediaRequest BOTH { .microphone = true, .camera = true };
constexpr MediaRequest SCREEN { .screen = true };

} // namespace

TEST(MediaPolicy, OnlyTheServicesOwnPagesMayAsk)
{
    struct Row {
        std::string page;
        bool allowed;
    };
    const Row rows[] = {
        { "https://" + DOMAIN + "/", true },
        { "https://" + DOMAIN + "/chat/42?call=1#x", true },
        { "https://chat." + DOMAIN + "/", true },
        { "https://" + HOSTED + "/app", true },
        // Pages the window shows that hold no grant of the service's.
        { "https://files" + std::string(murvo::settings::STORAGE_HOST_SUFFIX) + "/a", false },
        { "https://view.officeapps.live.com/op/view.aspx", false },
        { "http://localhost:3000/", false },
        { "http://127.0.0.1/", false },
        // The start page holds grants, but never needs a device.
        { std::string(murvo::settings::PACKAGED_CONTENT_SCHEME) + "://"
                + std::string(murvo::settings::PACKAGED_CONTENT_HOST) + "/index.html",
            false },
        // Look-alikes, plaintext and other ports are other origins.
        { "https://evil" + DOMAIN + "/", false },
        { "https://" + DOMAIN + ".evil.example/", false },
        { "http://" + DOMAIN + "/", false },
        { "https://" + DOMAIN + ":8443/", false },
        { "about:blank", false },
        { "data:text/html,x", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        auto url = Url::parse(row.page);
        ASSERT_TRUE(url);
        EXPECT_EQ(may_request_media("main", *url), row.allowed);
        // Another window has no service pages.
        EXPECT_FALSE(may_request_media("other", *url));
    }
}

TEST(MediaCapture, TheQuestionNamesTheHostAndEveryKindAskedFor)
{
    struct Row {
        MediaRequest request;
        std::string question;
    };
    const Row rows[] = {
        { MICROPHONE, "murvo.app wants to use your microphone" },
        { CAMERA, "murvo.app wants to use your camera" },
        { BOTH, "murvo.app wants to use your camera and microphone" },
        { SCREEN, "murvo.app wants to share your screen" },
        { { .microphone = true, .screen = true }, "murvo.app wants to share your screen and use your microphone" },
        { { .microphone = true, .camera = true, .screen = true },
            "murvo.app wants to share your screen and use your camera and microphone" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.question);
        EXPECT_EQ(media_request_question("murvo.app", row.request), row.question);
    }
    EXPECT_EQ(media_request_question("murvo.app:8443", CAMERA), "murvo.app:8443 wants to use your camera");
}

TEST(MediaCapture, AnswersAreKeptPerOriginAndKind)
{
    const std::string service = "https://" + DOMAIN;
    const std::string other = "https://chat." + DOMAIN;
    MediaAnswers answers;
    EXPECT_EQ(answers.decide(service, MICROPHONE), MediaDecision::Ask);

    answers.remember(service, MICROPHONE, MediaAnswer::Allow);
    EXPECT_EQ(answers.decide(service, MICROPHONE), MediaDecision::Allow);
    // Another kind, or the same kind for another origin, is asked afresh.
    EXPECT_EQ(answers.decide(service, CAMERA), MediaDecision::Ask);
    EXPECT_EQ(answers.decide(service, BOTH), MediaDecision::Ask);
    EXPECT_EQ(answers.decide(service, SCREEN), MediaDecision::Ask);
    EXPECT_EQ(answers.decide(other, MICROPHONE), MediaDecision::Ask);

    // A refusal of both keeps the camera refused and the microphone allowed.
    answers.remember(service, BOTH, MediaAnswer::Deny);
    EXPECT_EQ(answers.decide(service, MICROPHONE), MediaDecision::Allow);
    EXPECT_EQ(answers.decide(service, CAMERA), MediaDecision::Deny);
    // A refused kind refuses any request that includes it.
    EXPECT_EQ(answers.decide(service, BOTH), MediaDecision::Deny);

    answers.remember(other, SCREEN, MediaAnswer::Deny);
    EXPECT_EQ(answers.decide(other, SCREEN), MediaDecision::Deny);
    EXPECT_EQ(answers.decide(other, MICROPHONE), MediaDecision::Ask);
    EXPECT_EQ(answers.decide(service, SCREEN), MediaDecision::Ask);

    // A request for nothing is no request.
    EXPECT_EQ(answers.decide(service, MediaRequest {}), MediaDecision::Deny);
}
