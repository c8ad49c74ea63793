/*
 * Drives a scripted main window with command-line words and file drops. It checks which installs
 * start and in what order, how long each wait between checks is, when quit arrives and what lands
 * in the packages folder. The fixture swaps the runner's pause between checks for a recorder, so
 * waits are counted rather than slept. The scripted job bodies' call log shows what actually ran.
 * Each case notes the call count before it runs, so only its own installs are compared, and
 * settles the window before the next case.
 */
#include "settings/SettingsStore.h"
#include "tests/ui/ScriptedWindowFixture.h"

//==============================================================================
/** Command lines and drops handed to the window; the pauses between looks at an install are counted, not slept. */
class CommandWordsTest : public ScriptedWindowTest
{
protected:
    // This must follow startAndSettle, because it replaces the pause hook on the started run
    // object. The 2 ms sleep still gives the engine thread time to progress between checks, so an
    // install can end within the counted limit.
    void startCounting()
    {
        startAndSettle();
        run->pauseBetweenChecks = [this] (int milliseconds)
        {
            pauses.add (milliseconds);
            juce::Thread::sleep (2);
        };
    }

    // Only calls at or after callsBefore are taken, so installs from earlier cases in the shared
    // log cannot leak into a later comparison.
    juce::StringArray installsSince (int callsBefore)
    {
        juce::StringArray installs;
        auto calls = bodies->getCalls();

        for (int i = callsBefore; i < calls.size(); ++i)
            if (calls[i].startsWith ("install"))
                installs.add (calls[i]);

        return installs;
    }

    juce::File packagesFolder() const { return juce::File (getSetting (Settings::Keys::packagesFolder)); }

    // Files are placed under the temporary root, with parent folders created first, so tests build
    // their inputs without touching any other path.
    juce::File writeFile (const juce::String& relativePath, const juce::String& content)
    {
        auto file = root.getFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    /** Every file in the packages folder, hidden ones included, by name. */
    juce::StringArray packagesFolderContents() const
    {
        juce::StringArray names;
        // The recursive search returns nested entries as well. A leftover temporary copy would
        // therefore appear here, and the case-sensitive sort keeps the comparison independent of
        // listing order.
        for (auto& f : packagesFolder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (packagesFolder()));
        names.sort (false);
        return names;
    }

    // Holds the milliseconds passed to each pause; the list is cleared before every case.
    juce::Array<int> pauses;
};

//==============================================================================
TEST_F (CommandWordsTest, InstallWordsStartInstallsInTableOrderOneAfterTheOther)
{
    struct Case
    {
        juce::StringArray words;
        juce::StringArray installs;
    };

    // Letter case of the words does not matter, and codes install in table order, not word order:
    // 9 and 2 give 2 then 9. Beta switches released to beta, and a repeated code installs once.
    // Install without a code, or a code without install, does nothing, and unknown words are
    // ignored. A dashed word or a code with a leading blank is no match.
    const Case cases[] = {
        { { "install", codeOf (3) }, { "install 3 released" } },
        { { "INSTALL", codeOf (3).toLowerCase() }, { "install 3 released" } },
        { { codeOf (9), "Beta", codeOf (2), "install" }, { "install 2 beta", "install 9 beta" } },
        { { "install", codeOf (5), codeOf (5) }, { "install 5 released" } },
        { { "install" }, {} },
        { { codeOf (3) }, {} },
        { { codeOf (3), "BETA" }, {} },
        { { "install", "NOPE", "VST3" }, {} },
        { { "--install", codeOf (3) }, {} },
        { { "install", " " + codeOf (3) }, {} }, // whole items only
    };

    startCounting();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.words.joinIntoString (" "));
        const auto callsBefore = bodies->getCalls().size();
        pauses.clear();

        run->handleArguments (c.words);

        EXPECT_EQ (installsSince (callsBefore), c.installs);
        EXPECT_FALSE (main->getEngine()->isThreadRunning()); // each wait lasted until its install ended
        // Each install may take fewer than sixty checks. When there are no installs, the limit is
        // still sixty rather than zero.
        EXPECT_LT (pauses.size(), 60 * juce::jmax (1, c.installs.size()));
        for (auto pause : pauses)
            EXPECT_EQ (pause, 1000);

        settle();
    }

    // No row contains quit, so no stop message may have been posted.
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (CommandWordsTest, AnInstallStillRunningAfterSixtyChecksIsLeftRunningAndTheNextJoinsIt)
{
    startCounting();
    // This replaces the counting hook without its sleep, and the first pause waits until the
    // scripted install is holding, so every counted check sees it still running.
    run->pauseBetweenChecks = [this] (int milliseconds)
    {
        // The first install is under way before the checks start counting.
        if (pauses.isEmpty())
        {
            EXPECT_TRUE (bodies->waitUntilHolding());
        }

        pauses.add (milliseconds);
    };
    // The install body is scripted to hold until release is called below.
    bodies->setScript (JobKind::install, { {}, true, {}, true });

    run->handleArguments ({ "install", codeOf (6), codeOf (1) });

    // Sixty checks for each product, none of which saw the held install end.
    EXPECT_EQ (pauses.size(), 120);
    // Both waits gave up after sixty checks each. The engine is still running the held job, for
    // product 6 with false as its second argument, and only one install call is logged.
    EXPECT_TRUE (main->getEngine()->isThreadRunning());
    EXPECT_EQ (bodies->countCalls ("install"), 1);
    EXPECT_EQ (main->getEngine()->getJobArguments (JobKind::install), (juce::Array<juce::var> { 6, false }));

    // Releasing the held body lets the engine finish and then run the product that joined, so both
    // installs end up in the log.
    bodies->release();
    waitForEngine();
    EXPECT_EQ (bodies->getCalls().joinIntoString ("|").fromFirstOccurrenceOf ("install", true, false),
               "install 1 released|install 6 released");
}

TEST_F (CommandWordsTest, QuitComesAfterTheInstallsAndBeforeAnyResultIsShown)
{
    startCounting();

    // Quit is the first word, yet install 4 still runs to its end before the stop message is
    // posted, and no result dialog appears.
    run->handleArguments ({ "Quit", codeOf (4), "install" });

    EXPECT_EQ (bodies->countCalls ("install 4"), 1);
    EXPECT_FALSE (main->getEngine()->isThreadRunning());
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_FALSE (dialog().isVisible());
}

TEST_F (CommandWordsTest, AnInstanceThatHandsOverCopiesPackagesAndQuitsButInstallsNothing)
{
    // With empty parameters and no root, the instance hands over and has no engine. The install
    // words therefore start nothing, while the package is still copied and quit is still honoured.
    startMode.parameters = {};
    startMode.isRoot = false;
    start();
    ASSERT_EQ (main->getEngine(), nullptr);
    auto package = writeFile ("downloads/Cloudcast-r12.dmg", "image");

    run->handleArguments ({ package.getFullPathName(), "install", codeOf (3), "quit" });

    EXPECT_EQ (packagesFolder().getChildFile ("Cloudcast-r12.dmg").loadFileAsString(), "image");
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

//==============================================================================
TEST_F (CommandWordsTest, OnlyDropsWithADiskImageAreWelcome)
{
    struct Case
    {
        juce::StringArray files;
        bool interested;
    };

    // One file ending in .dmg, in any letter case, is enough. A name that merely contains dmg, or
    // an empty list, is not.
    const Case cases[] = {
        { { "/tmp/a.dmg" }, true },
        { { "/tmp/notes.txt", "/tmp/Package.DMG" }, true },
        { { "/tmp/Package.Dmg" }, true },
        { { "/tmp/notes.txt" }, false },
        { { "/tmp/a.dmg.txt", "/tmp/dmg" }, false },
        { {}, false },
    };

    startAndSettle();

    for (auto& c : cases)
        EXPECT_EQ (main->isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (" ");
}

TEST_F (CommandWordsTest, ADropCopiesOnlyTheDiskImageIntoThePackagesFolder)
{
    startAndSettle();
    // The folder must be absent here, so this test also checks that the copy creates it.
    ASSERT_FALSE (packagesFolder().exists()); // made when the first package arrives

    auto document = writeFile ("drop/readme.txt", "read me");
    auto image = writeFile ("drop/Hazefield-r7.DMG", "disk image bytes");

    // The drop position plays no part. Both files are offered, only the image is copied, and no
    // install starts.
    main->filesDropped ({ document.getFullPathName(), image.getFullPathName() }, 10, 10);

    EXPECT_EQ (packagesFolderContents(), juce::StringArray ("Hazefield-r7.DMG"));
    EXPECT_EQ (packagesFolder().getChildFile ("Hazefield-r7.DMG").loadFileAsString(), "disk image bytes");
    EXPECT_TRUE (image.existsAsFile()); // copied, not moved
    EXPECT_FALSE (main->getEngine()->isThreadRunning());
}

TEST_F (CommandWordsTest, APackageCopyReplacesSafely)
{
    startAndSettle();
    auto newer = writeFile ("drop/Vapourline.dmg", "newer image");
    // The stored package is written by hand with different text, so any replacement shows in its
    // content.
    packagesFolder().createDirectory();
    auto stored = packagesFolder().getChildFile ("Vapourline.dmg");
    stored.replaceWithText ("older image");

    // A source that does not exist leaves the stored package as it was.
    run->handleArguments ({ root.getFolder().getChildFile ("drop/missing/Vapourline.dmg").getFullPathName() });
    EXPECT_EQ (stored.loadFileAsString(), "older image");

    // A package of the same name is replaced.
    run->handleArguments ({ newer.getFullPathName() });
    EXPECT_EQ (stored.loadFileAsString(), "newer image");

    // The stored package dropped onto the window, also by another path, is left alone.
    run->handleArguments ({ stored.getFullPathName() });
    run->handleArguments ({ packagesFolder().getFullPathName() + "/./Vapourline.dmg" });
    EXPECT_EQ (stored.loadFileAsString(), "newer image");

    // No temporary copy is left behind.
    EXPECT_EQ (packagesFolderContents(), juce::StringArray ("Vapourline.dmg"));
}
