/*
 * Tests the application object inside this process and the built program as a child process.
 * ApplicationTest gives each case a scratch root and a FakeStartMode whose hooks are restored when
 * the fixture ends; its parameters hold the privileged marker unless a case sets others. Cases
 * check the log header and start-up lines, the main window's fixed size and X11 properties, the
 * path taken without rights, later command lines reaching the running instance, folder modes, and
 * refusal of folders or options that other users could have changed. ProgramTest runs the
 * executable against its own scratch root and reads back its output and log. The helpers above
 * strip time stamps from log lines and compare an image with pixels pixel by pixel.
 */
#include <gtest/gtest.h>

#include "app/MistFoldManagerApplication.h"
#include "tests/FakeStartMode.h"
#include "tests/FileTree.h"
#include "tests/TemporaryRoot.h"
#include "tests/ui/WindowOnDisplay.h"
#include "ui/MainComponent.h"

#include <sys/stat.h>

namespace
{
/** The log's lines without their time stamps, blank lines left out. */
juce::StringArray logTexts (const juce::File& logFile)
{
    juce::StringArray texts;

    for (auto& line : juce::StringArray::fromLines (logFile.loadFileAsString()))
    {
        // "9 Dec 2025 15:04:05 text": the text starts after the fourth blank.
        auto words = juce::StringArray::fromTokens (line, " ", "");
        // A stamped line has the year as its third word (four characters) and the time as its
        // fourth (it holds colons); the text is what follows the first occurrence of the time and
        // a blank. A line of four words or fewer, or of another shape, is kept whole, and only
        // empty lines are dropped.
        if (words.size() > 4 && words[3].containsChar (':') && words[2].length() == 4)
            texts.add (line.fromFirstOccurrenceOf (words[3] + " ", false, false));
        else if (line.isNotEmpty())
            texts.add (line);
    }

    return texts;
}

/** How far the pixels differ from the image's on average, each colour channel weighted by its
    opacity, from 0 (the same) to 1. */
template <typename PixelAt>
double meanDifference (const juce::Image& image, PixelAt&& pixelAt)
{
    double sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y), b = pixelAt (x, y);
            // Colour channels are weighted by their own alpha before comparing, so two fully
            // transparent pixels count as equal whatever colour they carry. An opaque white pixel
            // against a fully transparent one adds 1 for alpha and 1 for each channel, 4 in all.
            sum += std::abs (a.getFloatAlpha() - b.getFloatAlpha())
                   + std::abs (a.getFloatRed() * a.getFloatAlpha() - b.getFloatRed() * b.getFloatAlpha())
                   + std::abs (a.getFloatGreen() * a.getFloatAlpha() - b.getFloatGreen() * b.getFloatAlpha())
                   + std::abs (a.getFloatBlue() * a.getFloatAlpha() - b.getFloatBlue() * b.getFloatAlpha());
        }
    }

    // Dividing by four values per pixel and the pixel count keeps the result between 0 and 1; in
    // the example above that pixel alone contributes 4/4 = 1.
    return sum / (4.0 * image.getWidth() * image.getHeight());
}

void expectStartupLinesAt (const juce::StringArray& texts, int index)
{
    // The five start-up lines are checked by prefix only, since their ends vary with the machine.
    // StringArray's operator[] returns an empty string past the end, so a missing line fails the
    // check instead of reading out of range.
    const juce::StringArray expected { "MFM 2.0.0", "Linux", "64bit", "UserLanguage", "DisplayLanguage" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (texts[index + i].startsWith (expected[i])) << texts[index + i];
}
} // namespace

/** Drives the application object with a start mode decided by the test. */
class ApplicationTest : public ::testing::Test
{
protected:
    // Every case starts as the privileged instance unless it sets parameters itself before
    // constructing the application.
    void SetUp() override { startMode.parameters = { "privelage" }; }

    TemporaryRoot root;
    // Declared after root because it takes root's folder; members are destroyed in reverse order,
    // so the hooks are restored before the scratch root goes.
    FakeStartMode startMode { root.getFolder() };
};

TEST_F (ApplicationTest, StartsTheLogWithItsHeaderAndFiveLinesAndRemovesItLast)
{
    {
        // Constructing the application is enough to install the logger, and destroying it at the
        // end of this scope must remove it again.
        MistFoldManagerApplication app;
        EXPECT_NE (juce::Logger::getCurrentLogger(), nullptr);
        EXPECT_EQ (juce::Logger::getCurrentLogger(), AppLogger::getCurrent());
    }

    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    EXPECT_EQ (AppLogger::getCurrent(), nullptr);

    auto texts = logTexts (root.folders().getLogFile());
    // Eight lines: the line of asterisks, "Log initialized", "Log started", and the five start-up
    // lines.
    ASSERT_EQ (texts.size(), 8) << texts.joinIntoString ("|");
    EXPECT_EQ (texts[0], juce::String::repeatedString ("*", 58));
    EXPECT_EQ (texts[1], "Log initialized");
    EXPECT_TRUE (texts[2].startsWith ("Log started: "));
    expectStartupLinesAt (texts, 3);
}

TEST_F (ApplicationTest, ThePrivilegedInstanceOpensTheFixedMainWindow)
{
    MistFoldManagerApplication app;
    // The quoted path holds a blank; the marker as the first word is what makes this the
    // privileged instance.
    app.initialise ("privelage \"/tmp/a b.dmg\"");

    auto* window = app.getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "MistFold License Manager");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton,
               juce::ComponentPeer::windowHasMinimiseButton);
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isResizable());

    auto flags = window->getDesktopWindowStyleFlags();
    for (auto button : { juce::ComponentPeer::windowHasMinimiseButton, juce::ComponentPeer::windowHasMaximiseButton,
                         juce::ComponentPeer::windowHasCloseButton })
        EXPECT_NE (flags & button, 0);

    EXPECT_EQ (window->getWidth(), 600);
    EXPECT_EQ (window->getHeight(), 700);
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 600);
    EXPECT_EQ (limits->getMaximumWidth(), 600);
    EXPECT_EQ (limits->getMinimumHeight(), 700);
    EXPECT_EQ (limits->getMaximumHeight(), 2000);

    // Only taller: a drag to any other size is held inside the limits.
    auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The window opens centred in the primary display's user area.
    EXPECT_EQ (window->getBounds().getCentre(), screen.getCentre());
    // Too small in both directions: both are raised to the minimum of 600 by 700.
    window->setBoundsConstrained (window->getBounds().withSize (400, 300));
    EXPECT_EQ (window->getBounds().getWidth(), 600);
    EXPECT_EQ (window->getBounds().getHeight(), 700);
    // Wider and taller: the width stays fixed at 600, while 800 lies inside the height range of
    // 700 to 2000 and is kept.
    window->setBoundsConstrained (window->getBounds().withSize (900, 800));
    EXPECT_EQ (window->getBounds().getWidth(), 600);
    EXPECT_EQ (window->getBounds().getHeight(), 800);

    auto* content = window->getMainComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (window->getContentComponent(), content);
    EXPECT_NE (content->getEngine(), nullptr);
    EXPECT_EQ (startMode.quitRequests, 0);

    // The engine reports to the main component.
    content->getEngine()->startJob (JobKind::checkManagerUpdate);
    // The progress is read only after the worker thread has ended, so the engine's report must
    // already have reached the main component.
    ASSERT_TRUE (content->getEngine()->waitForThreadToExit (5000));
    EXPECT_EQ (content->getJobProgress (JobKind::checkManagerUpdate), 1.0f);

    app.shutdown();
    EXPECT_EQ (app.getMainWindow(), nullptr);
}

TEST_F (ApplicationTest, WindowListsShowTheWindowsNameAndTheMenuEntrysIconInEverySize)
{
    MistFoldManagerApplication app;
    app.initialise ("privelage");
    auto* window = app.getMainWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (window->getPeer(), nullptr);
    // The peer's native handle is the X window id that the property queries take.
    const auto id = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();

    for (auto* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
    {
        const auto property = WindowOnDisplay::property (id, name);
        EXPECT_EQ (property.type, "UTF8_STRING") << name;
        EXPECT_EQ (property.bytes, "MistFold License Manager") << name;
    }

    // Beside the framework's process id, the host it belongs to.
    EXPECT_EQ (WindowOnDisplay::property (id, "WM_CLIENT_MACHINE").bytes,
               juce::SystemStats::getComputerName().toStdString());

    // Each icon looks like the one the package installs for the menu entry at that size, which
    // another renderer made from the same drawing: close on average, whatever the edges do.
    const auto icon = WindowOnDisplay::property (id, "_NET_WM_ICON");
    ASSERT_EQ (icon.type, "CARDINAL");
    std::vector<int> sizes;
    size_t at = 0;

    // _NET_WM_ICON is a run of icons, each a width and a height followed by width × height packed
    // ARGB values; a 16-pixel icon takes 2 + 256 items, and the walk advances past each icon in
    // turn.
    while (at + 2 <= icon.items.size())
    {
        const auto width = (int) icon.items[at], height = (int) icon.items[at + 1];
        at += 2;
        ASSERT_EQ (width, height);
        // The whole icon must lie inside the property before its pixels are read.
        ASSERT_LE (at + (size_t) (width * height), icon.items.size());
        sizes.push_back (width);

        const auto menuIcon = juce::ImageFileFormat::loadFrom (
            juce::File (MFM_PACKAGE_ICONS_DIR)
                .getChildFile (juce::String (width) + "x" + juce::String (width) + "/com.mistfold.licensemanager.png"));
        ASSERT_TRUE (menuIcon.isValid()) << "no menu icon of " << width << " pixels";

        const auto* shown = icon.items.data() + at;
        // Each item is one packed 32-bit ARGB value, turned into a Colour for the comparison.
        const auto difference = meanDifference (menuIcon, [shown, width] (int x, int y)
                                                { return juce::Colour ((juce::uint32) shown[y * width + x]); });
        EXPECT_LT (difference, 0.03) << width << " pixels";
        at += (size_t) (width * height);
    }

    // The icons must fill the property exactly, with nothing left over, in the six sizes listed
    // and in that order.
    EXPECT_EQ (at, icon.items.size());
    EXPECT_EQ (sizes, (std::vector<int> { 16, 24, 32, 48, 64, 128 }));
    app.shutdown();
}

TEST_F (ApplicationTest, AnInstanceThatCannotGetTheRightsShowsTheFailureAndStartsNoEngine)
{
    // Without the marker the instance asks for the rights; the fake's relaunch goes to a pkexec
    // that does not exist, and because the failure message answers not "for me only", the instance
    // asks to quit.
    startMode.parameters = { "/tmp/x.dmg" };

    MistFoldManagerApplication app;
    app.initialise ("/tmp/x.dmg");

    ASSERT_NE (app.getMainWindow(), nullptr);
    EXPECT_EQ (app.getMainWindow()->getMainComponent()->getEngine(), nullptr);
    EXPECT_EQ (startMode.failuresShown, 1);
    EXPECT_EQ (startMode.quitRequests, 1);
    app.shutdown();
}

TEST_F (ApplicationTest, ALaterCommandLineReachesTheRunningInstanceAndQuitStopsIt)
{
    MistFoldManagerApplication app;
    app.initialise ("privelage");
    auto* messages = juce::MessageManager::getInstance();

    // The marker inside a longer word still raises the window; nothing quits.
    app.anotherInstanceStarted ("xprivelagex '/tmp/a b.dmg'");
    EXPECT_NE (app.getMainWindow(), nullptr);
    EXPECT_FALSE (messages->hasStopMessageBeenSent());

    // A word "Quit" anywhere on a later command line stops the message loop; the program test
    // shows "QUIT" works as well.
    app.anotherInstanceStarted ("install \"x y\" Quit");
    EXPECT_TRUE (messages->hasStopMessageBeenSent());
    app.shutdown();
}

TEST_F (ApplicationTest, FoldersItCreatesAtStartAreNotWritableByOthersWhateverTheUmask)
{
    // With the umask cleared, any mode other than the expected one shows that the program did not
    // set the mode itself.
    const auto previous = ::umask (0);

    {
        MistFoldManagerApplication app;
        EXPECT_EQ (app.getStartProblem(), "");
    }

    ::umask (previous);

    const std::pair<juce::File, mode_t> expected[] = {
        { root.folders().machineDataFolder, 0755 },
        { root.folders().volumesFolder, 0755 },
        { root.folders().getLogFile(), 0644 },
    };

    // lstat is used so a link in place of an item is seen as the link, not as its target.
    for (auto& [item, mode] : expected)
    {
        struct stat info;
        ASSERT_EQ (::lstat (item.getFullPathName().toRawUTF8(), &info), 0) << item.getFullPathName();
        EXPECT_EQ (info.st_mode & 07777, mode) << item.getFullPathName();
    }
}

TEST_F (ApplicationTest, StopsWithAMessageInsteadOfUsingOwnFoldersThatOthersCouldHaveChanged)
{
    const auto& f = root.folders();
    auto elsewhere = root.getFolder().getChildFile ("elsewhere");
    const bool isRoot = ::geteuid() == 0;

    struct Case
    {
        const char* name;
        juce::File folder;
        const char* reason;
        std::function<void()> plant;
    };

    // An ASSERT inside this lambda returns only from the lambda, not from the test.
    auto setMode = [] (const juce::File& folder, mode_t mode)
    {
        folder.createDirectory();
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
    };

    // Each case plants one unsafe state, names the item it concerns and the reason the start
    // problem must give for it.
    const Case cases[] = {
        { "data folder is a link", f.machineDataFolder, "it is a link",
          [&] { elsewhere.createSymbolicLink (f.machineDataFolder, true); } },
        { "data folder writable by all", f.machineDataFolder, "other users may write to it",
          [&] { setMode (f.machineDataFolder, 0777); } },
        { "data folder writable by its group", f.machineDataFolder, "other users may write to it",
          [&] { setMode (f.machineDataFolder, 0775); } },
        { "data folder is a file", f.machineDataFolder, "it is not a folder",
          [&] { f.machineDataFolder.replaceWithText ("x"); } },
        { "volumes folder is a link", f.volumesFolder, "it is a link",
          [&]
          {
              f.machineDataFolder.createDirectory();
              elsewhere.createSymbolicLink (f.volumesFolder, true);
          } },
        { "volumes folder writable by all", f.volumesFolder, "other users may write to it",
          [&] { setMode (f.volumesFolder, 01777); } },
        { "cache folder is a link", f.cacheFolder, "it is a link",
          [&]
          {
              f.cacheFolder.getParentDirectory().createDirectory();
              elsewhere.createSymbolicLink (f.cacheFolder, true);
          } },
        { "cache folder writable by all", f.cacheFolder, "other users may write to it",
          [&] { setMode (f.cacheFolder, 0777); } },
        { "data folder of another user", f.machineDataFolder, "it belongs to user 65534",
          [&]
          {
              // Giving the folder to user 65534 needs root, hence the skip below for other users.
              f.machineDataFolder.createDirectory();
              ASSERT_EQ (::chown (f.machineDataFolder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
          } },
    };

    for (auto& c : cases)
    {
        if (juce::String (c.reason).contains ("belongs") && ! isRoot)
            continue; // only root can give a folder away

        // The parent and the outside folder holding one file are made anew each round, so the tree
        // listing afterwards shows whether anything was written there.
        f.machineDataFolder.getParentDirectory().createDirectory();
        elsewhere.createDirectory();
        elsewhere.getChildFile ("keep.txt").replaceWithText ("kept");
        c.plant();

        {
            MistFoldManagerApplication app;
            juce::StringArray shown;
            // The stop message is captured instead of being shown, so the case runs without a
            // dialog.
            app.showStopMessage = [&shown] (const juce::String& message) { shown.add (message); };

            // The problem is known as soon as the application is constructed, before initialise,
            // and no logger is installed, since the log would go into the refused folder.
            EXPECT_TRUE (app.getStartProblem().contains (c.folder.getFullPathName() + "\nbecause " + c.reason))
                << c.name << ": " << app.getStartProblem();
            EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr) << c.name;

            app.initialise ("privelage");
            // initialise shows exactly that problem, once, and opens no window.
            EXPECT_EQ (shown, juce::StringArray (app.getStartProblem())) << c.name;
            EXPECT_EQ (app.getMainWindow(), nullptr) << c.name;
            app.shutdown();
        }

        // Nothing was written into the folder or through the link.
        EXPECT_EQ (listTree (elsewhere), juce::StringArray ("keep.txt")) << c.name;
        EXPECT_FALSE (f.getLogFile().existsAsFile()) << c.name;

        // Each item is made writable, then unlinked in case it is a link (unlink does not follow
        // it), then removed with its content, so the next case starts from nothing.
        for (auto& item : { f.machineDataFolder, f.volumesFolder, f.cacheFolder, elsewhere })
        {
            ::chmod (item.getFullPathName().toRawUTF8(), 0755);
            ::unlink (item.getFullPathName().toRawUTF8());
            item.deleteRecursively();
        }
    }
}

TEST_F (ApplicationTest, AnInstanceStartedForAUserTakesNeitherThatUsersFoldersNorForMeOnly)
{
    // Under the TestRules listener of TestMain a skipped test counts as failed, so this case
    // passes only when run as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "pkexec's account is only believed by root";

    // A process of the desktop user may ask pkexec again while the password is remembered:
    // whatever it adds to the command line must not put root's files where that user can reach.
    constexpr uid_t desktopUser = 65534;
    ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);
    const auto top = root.getFolder();
    const auto usersFolder = top.getChildFile ("users"), sharedFolder = top.getChildFile ("shared");
    const auto link = top.getChildFile ("link"), rootsFolder = top.getChildFile ("roots");

    for (auto& folder : { usersFolder, sharedFolder, rootsFolder })
        ASSERT_TRUE (folder.createDirectory());

    // Four candidate roots: one owned by the desktop user, one anybody may write, a link owned by
    // that user pointing at a folder of root's, and root's own folder.
    ASSERT_EQ (::chown (usersFolder.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
    ASSERT_EQ (::chmod (sharedFolder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (rootsFolder.createSymbolicLink (link, true));
    ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);

    struct Case
    {
        juce::String option, problem;
    };

    const juce::String refused = "The administrator's instance does not take\n";
    // An empty problem marks the one option that must be accepted.
    const Case cases[] = {
        { "--user", refused + "--user\nfrom user 65534: for me only" },
        { "--system-root=" + usersFolder.getFullPathName() + "/root", "belongs to user " },
        { "--system-root=" + link.getFullPathName(), link.getFullPathName() + " is a link or not a folder" },
        { "--system-root=" + sharedFolder.getFullPathName(),
          sharedFolder.getFullPathName() + " may be changed by other users" },
        // Root's own folder below the sticky /tmp serves, as the tests' scratch roots do.
        { "--system-root=" + rootsFolder.getFullPathName(), {} },
    };

    for (auto& c : cases)
    {
        // The option reaches the start-mode decision through the fake's parameters, beside the
        // marker.
        startMode.parameters = { "privelage", c.option };
        MistFoldManagerApplication app;

        if (c.problem.isEmpty())
        {
            EXPECT_EQ (app.getStartProblem(), juce::String()) << c.option;
            // An accepted option becomes the system root recorded in SystemFolders.
            EXPECT_EQ (SystemFolders::get().systemRoot, rootsFolder) << c.option;
            continue;
        }

        // A refusal names the option and the user taken from PKEXEC_UID before giving its reason.
        EXPECT_TRUE (app.getStartProblem().startsWith (refused + c.option + "\nfrom user 65534: "))
            << c.option << ": " << app.getStartProblem();
        EXPECT_TRUE (app.getStartProblem().contains (c.problem)) << c.option << ": " << app.getStartProblem();

        // Nothing was made or written below the folder it named.
        EXPECT_EQ (listTree (usersFolder), juce::StringArray()) << c.option;
        EXPECT_EQ (listTree (sharedFolder), juce::StringArray()) << c.option;
        EXPECT_EQ (listTree (rootsFolder), juce::StringArray()) << c.option;
    }

    ::unsetenv ("PKEXEC_UID");
}

//==============================================================================
/** Starts the real program in its own process, under the display of the tests. */
class ProgramTest : public ::testing::Test
{
protected:
    int runProgram (juce::StringArray arguments)
    {
        // The executable goes first and the system root option last, pointing at this test's
        // scratch root, so the program's files land there.
        arguments.insert (0, MFM_APP_EXECUTABLE);
        arguments.add (juce::String (MistFoldManagerApplication::systemRootOption)
                       + root.getFolder().getFullPathName());

        juce::ChildProcess process;
        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        // The output is read before waiting, and the return value tells apart a start that failed
        // (-1) from a program killed after a minute (-2).
        output = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return -2;
        }

        return (int) process.getExitCode();
    }

    TemporaryRoot root;
    juce::String output;
};

TEST_F (ProgramTest, QuitOnTheCommandLineEndsTheProgramAfterItsStartUpLines)
{
    ASSERT_EQ (runProgram ({ "privelage", "quit" }), 0) << output;
    ASSERT_EQ (runProgram ({ "privelage", "QUIT" }), 0) << output;

    // Each start adds its own header and start-up lines below the previous ones, and the
    // privileged instance has asked for the manager's own update before it quits.
    auto texts = logTexts (root.getFolder().getChildFile ("var/lib/MistFold/MFM-LOG.txt"));
    // Two starts of nine lines each: the eight header and start-up lines, then the update check,
    // so the second start's lines begin at index 12 and its check is at index 17.
    ASSERT_EQ (texts.size(), 18) << texts.joinIntoString ("|");
    expectStartupLinesAt (texts, 3);
    EXPECT_EQ (texts[8], "Checking for MistFold License Manager update");
    expectStartupLinesAt (texts, 12);
    EXPECT_EQ (texts[17], "Checking for MistFold License Manager update");
}
