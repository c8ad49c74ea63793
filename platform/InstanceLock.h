#pragma once

#include <functional>
#include <juce_core/juce_core.h>

//==============================================================================
/**
    One working instance at a time.

    The instance that does the work holds a lock file in the runtime folder and listens on a
    local socket beside it. A later start hands its command line to that instance over the
    socket and quits, so it never runs a second engine or a second start-up clean-up. The
    socket takes command lines only from root and from the user the running instance works for.
*/
class InstanceLock
{
public:
    /** What became of an attempt to take the lock. */
    enum class Outcome
    {
        acquired,      // this process holds it
        heldByAnother, // another instance runs; hand the command line over to it
        folderUnusable // the runtime folder is not a real folder of this user's; nothing was taken
    };

    /** Called on the message thread with the parameters another start handed over. */
    using ArgumentsCallback = std::function<void (const juce::StringArray&)>;

    /** Whose command lines are taken, by user id; acceptsPeer() with the invoking user unless
        replaced (tests refuse themselves to see a refusal). */
    using PeerRule = std::function<bool (int peerUserId)>;

    explicit InstanceLock (PeerRule peerRule = {});

    /** Stops listening, removes the socket and releases the lock. */
    ~InstanceLock();

    /** Takes the lock in the folder (creating it, mode 0755, when missing) and starts listening.
        The callback runs on the message thread for every command line handed over. */
    Outcome acquire (const juce::File& runtimeFolder, ArgumentsCallback onArguments);

    /** Hands the parameters to the instance that holds the lock in the folder and waits for its
        answer; true when it took them. Paths among the parameters should be absolute. */
    static bool handOver (const juce::File& runtimeFolder, const juce::StringArray& parameters);

    /** The parameters with every one that names an existing file, or ends in ".dmg", made
        absolute against the given folder; options ("--...") are left as they are. */
    static juce::StringArray withAbsolutePaths (const juce::StringArray& parameters, const juce::File& folder);

    /** The users whose command lines are taken: root, this process's own user and the user who
        started it through pkexec. */
    static bool acceptsPeer (int peerUserId, int invokingUserId);

    /** The most a handed-over command line may hold. */
    static constexpr int maximumMessageBytes = 64 * 1024;

private:
    class Listener;

    PeerRule peerRule;
    int lockFd = -1;
    juce::File socketFile;
    std::unique_ptr<Listener> listener;
    std::shared_ptr<ArgumentsCallback> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceLock)
};
