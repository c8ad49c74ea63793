#include "app/MistFoldManagerApplication.h"
#include "tests/e2e/EndToEndFixture.h"

namespace
{
constexpr int vplr = 0; // "VPLR"
constexpr int dwpc = 1; // "DWPC"
} // namespace

//==============================================================================
/** The real program in its own process, pointed at the test's folders and the stand-in. */
class CommandLineTest : public EndToEndTest
{
protected:
    /** Runs the program with the words after its options; the exit code, or -1 when it did not
        start and -2 when it was still running after a minute. */
    int runProgram (const juce::StringArray& words)
    {
        juce::ChildProcess process;

        if (! process.start (programArguments (words), 0))
            return -1;

        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return -2;
        }

        return (int) process.getExitCode();
    }

    /** The program's privileged start with the test's folders and service, then the words. */
    juce::StringArray programArguments (const juce::StringArray& words) const
    {
        juce::StringArray arguments { MFM_APP_EXECUTABLE, PrivilegedLauncher::marker,
                                      MistFoldManagerApplication::systemRootOption + root.getFolder().getFullPathName(),
                                      ServiceAddresses::serviceOption + service->getBaseUrl(),
                                      ServiceAddresses::siteOption + service->getBaseUrl() };
        arguments.addArray (words);
        return arguments;
    }
};

TEST_F (CommandLineTest, InstallAndQuitInstallsAndEndsWithoutWaitingForAnyone)
{
    publish (vplr, 57);

    ASSERT_EQ (runProgram ({ "install", "VPLR", "quit" }), 0);

    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    // It quit before its message loop: the start-up refresh that a result dialog would follow never ran.
    EXPECT_EQ (service->getRequestCount ("/"), 0) << service->getRequestLog().joinIntoString (" ");
}

TEST_F (CommandLineTest, TwoCodesAndBetaInstallBothBetasInTableOrder)
{
    for (auto [productId, released] : { std::pair { vplr, 57 }, std::pair { dwpc, 12 } })
    {
        publish (productId, released);
        publish (productId, released + 1, true);
    }

    // The words name the later product first, in other letter cases.
    ASSERT_EQ (runProgram ({ "Install", "dwpc", "VPLR", "beta", "QUIT" }), 0);

    EXPECT_EQ (readInstalledRevision (vplr), 58);
    EXPECT_EQ (readInstalledRevision (dwpc), 13);
    EXPECT_EQ (pluginBinary (dwpc).loadFileAsString(), binaryContent (dwpc, 13));

    // Each package is fetched once, the first row's first.
    juce::StringArray downloads;

    for (auto& request : service->getRequestLog())
        if (request.startsWith ("/files/"))
            downloads.add (request);

    EXPECT_EQ (downloads,
               juce::StringArray ({ "/files/beta/VPLR-package-r58.dmg", "/files/beta/DWPC-package-r13.dmg" }));
}

TEST_F (CommandLineTest, ASecondStartHandsItsWordsToTheWorkingInstanceAndLeavesItsFilesAlone)
{
    publish (vplr, 57);
    publish (dwpc, 12);

    // The first instance's download is held, so that it surely works when the second starts.
    service->setStallSeconds (2.0);
    service->setFault (StandInService::Fault::stall, "/files/");

    juce::ChildProcess first;
    ASSERT_TRUE (first.start (programArguments ({ "install", "VPLR" }), 0));

    struct EndedWithTheTest
    {
        juce::ChildProcess& process;
        ~EndedWithTheTest()
        {
            if (process.isRunning())
                process.kill();
        }
    } ended { first };

    ASSERT_TRUE (runUntil ([this] { return service->getRequestCount ("/files/VPLR-package-r57.dmg") > 0; }));

    // Left by an interrupted run, as far as a start-up clean-up can tell: only the instance that
    // holds the lock may remove it, and that one started before it was there.
    const auto leftover = SystemFolders::get().volumesFolder.getChildFile ("Other/file");
    leftover.create();

    ASSERT_EQ (runProgram ({ "install", "DWPC", "quit" }), 0);
    EXPECT_TRUE (first.isRunning()) << "the second start did not hand over; the first has already ended";

    // The first carries out the second's words too, quit included.
    ASSERT_TRUE (first.waitForProcessToFinish (60000)) << "the first instance never heard the second's quit";
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (readInstalledRevision (vplr), 57);
    EXPECT_EQ (readInstalledRevision (dwpc), 12);
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 57));
    EXPECT_EQ (pluginBinary (dwpc).loadFileAsString(), binaryContent (dwpc, 12));
    EXPECT_TRUE (leftover.existsAsFile());
    EXPECT_EQ (service->getRequestCount ("/files/DWPC-package-r12.dmg"), 1);
}

//==============================================================================
TEST_F (EndToEndTest, ADroppedDiskImageIsCopiedAndTheDocumentBesideItIsNot)
{
    start();

    const auto dropFolder = root.getFolder().getChildFile ("Downloads");
    const auto image = dropFolder.getChildFile ("VPLR-package-r57.DMG");
    const auto document = dropFolder.getChildFile ("read me.txt");
    image.create();
    image.replaceWithText ("an image");
    document.replaceWithText ("a document");

    const juce::StringArray dropped { document.getFullPathName(), image.getFullPathName() };
    ASSERT_TRUE (main->isInterestedInFileDrag (dropped));
    EXPECT_FALSE (main->isInterestedInFileDrag ({ document.getFullPathName() }));
    main->filesDropped (dropped, 100, 100);

    const juce::File packages (getSetting (Settings::Keys::packagesFolder));
    EXPECT_EQ (listTree (packages), juce::StringArray ("VPLR-package-r57.DMG"));
    EXPECT_EQ (packages.getChildFile (image.getFileName()).loadFileAsString(), "an image");
    EXPECT_TRUE (document.existsAsFile());
}
