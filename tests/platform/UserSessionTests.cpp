#include <gtest/gtest.h>

#include "platform/UserSession.h"
#include "tests/TemporaryRoot.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr uid_t desktopUser = 65534;
} // namespace

// The display's cookie lies in the user's area: root reads it with the user's rights into
// memory, so a cookie that is a link to root's own file is not read, and Xlib never opens a
// file of the user's as root.
TEST (UserSession, TheDisplayCookieIsReadWithTheUsersRightsIntoMemory)
{
    ASSERT_EQ (::geteuid(), 0u) << "only root acts for another user";

    TemporaryRoot root;
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {});
    const auto secret = root.getFolder().getChildFile ("secret");
    ASSERT_TRUE (secret.replaceWithText ("root's own"));
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0600), 0);
    const auto cookie = root.getFolder().getChildFile ("cookie");
    ASSERT_TRUE (cookie.replaceWithText ("the user's cookie"));
    ASSERT_EQ (::chown (cookie.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    const auto link = root.getFolder().getChildFile ("linked-cookie");
    ASSERT_TRUE (secret.createSymbolicLink (link, true));

    ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);

    const std::pair<juce::File, const char*> cases[] = {
        { cookie, "the user's cookie" },
        { link, nullptr },
        { root.getFolder().getChildFile ("missing"), nullptr },
    };

    for (auto& [named, content] : cases)
    {
        ::setenv ("XAUTHORITY", named.getFullPathName().toRawUTF8(), 1);
        UserSession::takeDisplayCookie();
        const auto now = juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {});

        if (content != nullptr)
        {
            EXPECT_TRUE (now.startsWith ("/proc/self/fd/")) << now;
            EXPECT_EQ (juce::File (now).loadFileAsString(), content);
        }
        else
        {
            EXPECT_EQ (now, "") << named.getFullPathName();
        }

        EXPECT_TRUE (UserSession::programOptions().environment.contains ("XAUTHORITY=" + named.getFullPathName()));
    }

    ::unsetenv ("PKEXEC_UID");
    ::setenv ("XAUTHORITY", saved.toRawUTF8(), 1);
}
