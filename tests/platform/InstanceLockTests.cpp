/*
 * Checks that InstanceLock lets only one holder own a lock in a runtime folder, and that later
 * starts can hand their argument lists to that holder. The fixture keeps a temporary root and
 * records each list the holder's callback receives. Tests wait for delivery by running the message
 * loop. They check single ownership, exact delivery of words with blanks, quotes and non-ASCII
 * letters, release when the holder is destroyed, refusal of peers by user id, and refusal of a
 * runtime folder that is a link or is writable by all.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/InstanceLock.h"
#include "tests/MessageLoop.h"
#include "tests/TemporaryRoot.h"

namespace
{
/** Runs the message loop until the condition holds or the time is up. */
template <typename Condition>
bool runUntil (Condition&& condition, int timeoutMs = 5000)
{
    // Returns false when the time runs out before the condition holds.
    return runMessagesUntil (condition, timeoutMs);
}
} // namespace

class InstanceLockTest : public ::testing::Test
{
protected:
    juce::File runtime() const { return root.folders().runtimeFolder; }

    TemporaryRoot root;
    juce::Array<juce::StringArray> received;
    // Appends each argument list the holder receives, in order of arrival; tests read it only
    // after running the message loop.
    InstanceLock::ArgumentsCallback record = [this] (const juce::StringArray& p) { received.add (p); };
};

TEST_F (InstanceLockTest, OneHolderAtATimeTakesWhatLaterStartsHandOver)
{
    // With no holder, the hand-over has nobody to reach and fails.
    EXPECT_FALSE (InstanceLock::handOver (runtime(), { "install", "VPLR" })) << "nobody runs yet";

    {
        InstanceLock first;
        ASSERT_EQ (first.acquire (runtime(), record), InstanceLock::Outcome::acquired);

        InstanceLock second;
        // A second acquire fails while the first holder is still alive.
        EXPECT_EQ (second.acquire (runtime(), record), InstanceLock::Outcome::heldByAnother);

        // Words with blanks, quotes and non-ASCII letters arrive exactly as they were sent.
        const juce::StringArray words { "install", "VPLR", "BETA", "quit", "/home/ann/my \"song\" ü.dmg" };
        ASSERT_TRUE (InstanceLock::handOver (runtime(), words));
        ASSERT_TRUE (runUntil ([this] { return received.size() == 1; }));
        EXPECT_EQ (received[0], words);

        struct stat info;
        ASSERT_EQ (::lstat (runtime().getFullPathName().toRawUTF8(), &info), 0);
        // Acquiring leaves the runtime folder at mode 0755.
        EXPECT_EQ (info.st_mode & 0777, 0755u);
    }

    // Released with its holder: the socket is gone and the next start takes the lock.
    EXPECT_FALSE (runtime().getChildFile ("MFM.socket").exists());
    // Once the first holder's scope ends, nothing is left to hand over to.
    EXPECT_FALSE (InstanceLock::handOver (runtime(), { "quit" }));
    InstanceLock next;
    EXPECT_EQ (next.acquire (runtime(), record), InstanceLock::Outcome::acquired);
}

TEST_F (InstanceLockTest, CommandLinesFromOtherUsersAreRefused)
{
    // This process plays the other user: the rule refuses its own user id.
    const int me = (int) ::geteuid();
    // The constructor takes the rule on peer user ids; refusing this process's own id makes every
    // local hand-over come from a stranger.
    InstanceLock lock ([me] (int peer) { return peer != me; });
    ASSERT_EQ (lock.acquire (runtime(), record), InstanceLock::Outcome::acquired);

    EXPECT_FALSE (InstanceLock::handOver (runtime(), { "install", "VPLR" }));
    // Runs the loop for 200 ms so that a refused message would have had time to arrive; none does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (received.isEmpty());

    const std::tuple<int, int, bool> rule[] = {
        { 0, -1, true },      // root
        { me, -1, true },     // this process's own user
        { 4321, 4321, true }, // the user who started it through pkexec
        { 4321, -1, me == 4321 }, { 4321, 1234, me == 4321 },
    };

    // Root and this process's own user are always accepted; another user is accepted only as the
    // id that started it, and the me == 4321 cases cover a test that runs as that id.
    for (auto [peer, invoking, accepted] : rule)
        EXPECT_EQ (InstanceLock::acceptsPeer (peer, invoking), accepted) << peer << " " << invoking;
}

TEST_F (InstanceLockTest, AFolderThatIsNotTheUsersOwnIsNeverUsed)
{
    auto elsewhere = root.getFolder().getChildFile ("elsewhere");
    elsewhere.createDirectory();
    runtime().getParentDirectory().createDirectory();
    // The runtime path becomes a link to another folder.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), runtime().getFullPathName().toRawUTF8()), 0);

    InstanceLock throughLink;
    EXPECT_EQ (throughLink.acquire (runtime(), record), InstanceLock::Outcome::folderUnusable);
    // acquire must create nothing through the link.
    EXPECT_FALSE (elsewhere.getChildFile ("MFM.lock").exists());

    ASSERT_EQ (::unlink (runtime().getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (runtime().createDirectory());
    ::chmod (runtime().getFullPathName().toRawUTF8(), 0777);

    InstanceLock openToAll;
    // A runtime folder writable by all (0777) is refused just like a link.
    EXPECT_EQ (openToAll.acquire (runtime(), record), InstanceLock::Outcome::folderUnusable);
    EXPECT_FALSE (InstanceLock::handOver (runtime(), { "quit" }));
}
