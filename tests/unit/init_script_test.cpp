// The initialization script: the two page globals, then the bridge script.

#include "init_script.h"
#include "shell_url.h"

#include <murvo/build_settings.h>

#include <gtest/gtest.h>

#include <string>

using namespace murvo;

TEST(InitScript, IsTheTwoGlobalsThenTheBridgeVerbatim)
{
    struct Row {
        std::string url;
        std::string host;
        std::string first_line;
    };
    const Row rows[] = {
        // Without an override: the production start URL and an empty host.
        { std::string(settings::DEFAULT_SHELL_URL), "",
            "window.__MURVO_SHELL_URL=\"" + std::string(settings::DEFAULT_SHELL_URL)
                + "\";window.__MURVO_SHELL_HOST=\"\";\n" },
        { "https://rehearsal.example:8443/app?x=1#top", "rehearsal.example",
            "window.__MURVO_SHELL_URL=\"https://rehearsal.example:8443/app?x=1#top\";"
            "window.__MURVO_SHELL_HOST=\"rehearsal.example\";\n" },
        // Values that would break out of a bare string literal stay inside it.
        { "https://x.example/\"+alert(1)+\"\\\n</script>", "[::1]",
            "window.__MURVO_SHELL_URL=\"https://x.example/\\\"+alert(1)+\\\"\\\\\\n</script>\";"
            "window.__MURVO_SHELL_HOST=\"[::1]\";\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(build_init_script(row.url, row.host), row.first_line + std::string(notification_bridge_script()));
    }
}

TEST(InitScript, DefaultTargetProducesTheProductionGlobals)
{
    const ShellTarget target = shell_target(std::nullopt);
    const std::string script = build_init_script(target.url, target.host);
    EXPECT_TRUE(script.starts_with("window.__MURVO_SHELL_URL=\"https://" + std::string(settings::SERVICE_DOMAIN)
        + "/\";window.__MURVO_SHELL_HOST=\"\";\n"));
}

TEST(InitScript, BridgeScriptIsTheWholeEmbeddedText)
{
    const std::string_view bridge = notification_bridge_script();
    ASSERT_FALSE(bridge.empty());
    // The embedded array carries an extra terminating zero that must not leak
    // into the page, and the script itself holds none.
    EXPECT_EQ(bridge.find('\0'), std::string_view::npos);
    EXPECT_EQ(bridge.data()[bridge.size()], '\0');
    // The build fills the service domain into the script.
    EXPECT_EQ(bridge.find("@MURVO_SERVICE_DOMAIN@"), std::string_view::npos);
}
