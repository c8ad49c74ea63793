/*
 * Tests the settings panel on its own, over a temporary root that holds the settings file and the
 * default folders. The fixture builds a fresh SettingsComponent and replaces its folder chooser,
 * confirm, reveal and tell hooks with lambdas that record each call and return scripted answers
 * (nextChoice, answerOk). Tests write settings first, then create the panel, since the panel reads
 * the file when it is built. They then click through OnScreen and read the file back. Clearing the
 * cache runs a scan that ends later, so waitForClearCache pumps the message loop until the
 * question has been asked and answered.
 */
#include "settings/SettingsStore.h"
#include "tests/TemporaryRoot.h"
#include "tests/ui/LayoutCheck.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/SettingsComponent.h"

#include <sys/stat.h>

namespace
{
// Records each beta value it hears, in order; the beta test uses two of these to show that every
// added listener hears each change.
struct BetaListener : public SettingsComponentListener
{
    void betaToggleChanged (bool isOn) override { heard.add (isOn); }
    juce::Array<bool> heard;
};

/** The format rows' keys as the settings file knows them. */
struct RowKeys
{
    const char* label;
    const char* toggleKey;
    const char* folderKey; // nullptr: the row offers no folder
};

// Entries follow the panel's format-row index; the first test checks that the count equals
// numFormatRows. A nullptr folderKey means the field, choose and reveal controls of that row are
// expected to be hidden.
const RowKeys rowKeys[] = {
    { "Applications", "APP-install", "app-folder" }, { "Audio Units", "AU-install", "au-folder" },
    { "VST2", "VST-install", "vst-folder" },         { "VST3", "VST3-install", "vst3-folder" },
    { "CLAP", "CLAP-install", "clap-folder" },       { "LV2", "LV2-install", "lv2-folder" },
    { "RTAS (Legacy)", "RTAS-install", nullptr },    { "AAX", "AAX-install", nullptr },
};
} // namespace

//==============================================================================
/** The settings panel on its own, over a temporary system root, with its native dialogs replaced. */
class SettingsComponentTest : public LookAndFeelTest
{
protected:
    /** Creates the panel over whatever the settings file holds by now. */
    SettingsComponent& create (int width = 600, int height = 635)
    {
        // Each call replaces the previous panel, so settings written before this call are the ones
        // it loads; 600 by 635 is the shorter of the two window heights the layout test uses.
        panel = std::make_unique<SettingsComponent>();
        panel->setBounds (0, 0, width, height);
        // Records where the chooser would open and returns nextChoice; the folder test sets a
        // default juce::File to stand for a cancelled chooser.
        panel->chooseFolder = [this] (const juce::File& start)
        {
            chooserStarts.add (start);
            return nextChoice;
        };
        // Records the question and gives answerOk; a test can also replace p.confirm itself, as
        // the link-swap test does, to act while the question is open.
        panel->confirm = [this] (const juce::String& question)
        {
            questions.add (question);
            return answerOk;
        };
        panel->reveal = [this] (const juce::File& item) { revealed.add (item); };
        panel->tell = [this] (const juce::String& message) { told.add (message); };
        return *panel;
    }

    OnScreen& show()
    {
        // Needs create() to have run first, because it wraps *panel.
        screen = std::make_unique<OnScreen> (*panel);
        return *screen;
    }

    // Read from the settings file on each call, so it follows any folder a test has chosen.
    juce::File packages() const { return juce::File (getSetting ("packages-folder")); }

    /** Clicks "clear cache" and lets the scan end and its question be asked. */
    void clearCache()
    {
        // Calls buttonClicked directly rather than clicking on screen, so it also works for a
        // panel that was never shown.
        panel->buttonClicked (&panel->getClearCacheButton());
        waitForClearCache();
    }

    void waitForClearCache()
    {
        // Gives up to 2000 rounds of 5 ms, about 10 s; each round lets the message thread handle
        // the scan's end and ask its question.
        for (int i = 0; i < 2000 && panel->isClearingCache(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_FALSE (panel->isClearingCache()) << "the scan never ended";
    }

    juce::File writeBytes (const juce::File& file, size_t size)
    {
        file.getParentDirectory().createDirectory();

        if (size == 0) // writing no data would delete the file
        {
            EXPECT_TRUE (file.create());
            return file;
        }

        // The true argument zero-fills the block, so a file of size bytes is written, for example
        // 1000000 bytes for a 1 MB image.
        juce::MemoryBlock bytes (size, true);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    TemporaryRoot root;
    juce::File nextChoice;
    bool answerOk = true;
    juce::Array<juce::File> chooserStarts, revealed;
    juce::StringArray questions, told;
    std::unique_ptr<SettingsComponent> panel;
    std::unique_ptr<OnScreen> screen;
};

//==============================================================================
TEST_F (SettingsComponentTest, EveryControlShowsWholeInsideThePanelInReadingOrder)
{
    using namespace LayoutCheck;
    // Every loop below indexes rowKeys by row number, so the table needs exactly one entry per
    // row.
    ASSERT_EQ ((int) std::size (rowKeys), SettingsComponent::numFormatRows);

    // As the window shows it: its whole width below the header, the window as short and as
    // tall as it can be made.
    for (int height : { 635, 1935 })
    {
        SCOPED_TRACE (height);
        auto& p = create (600, height);

        EXPECT_EQ (problems (p), "");

        // Finds the child label showing the text; when there is none it records a failure and
        // returns the panel itself, so the position checks that follow still get a component.
        auto labelShowing = [&p] (const juce::String& text) -> juce::Component&
        {
            for (auto* c : p.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == text)
                    return *label;

            ADD_FAILURE() << "no label shows " << text;
            return p;
        };

        // Each format reads across one line: its name, its switch and, where it has one, its
        // folder with "change" and "show"; the formats follow one another downwards, however
        // many there are.
        auto& installations = labelShowing ("Installations");

        for (int n = 0; n < SettingsComponent::numFormatRows; ++n)
        {
            SCOPED_TRACE (rowKeys[n].label);
            auto& row = p.getFormatRow (n);
            EXPECT_EQ (row.label.getText(), rowKeys[n].label);
            EXPECT_TRUE (row.toggle.isVisible());
            // Row 0 sits under the "Installations" heading, and each later row under the previous
            // row's label, whatever the count.
            EXPECT_TRUE (above (n == 0 ? installations : p.getFormatRow (n - 1).label, row.label));
            EXPECT_TRUE (leftOf (row.label, row.toggle) && onOneLine (row.label, row.toggle));

            const std::initializer_list<juce::Component*> folderControls { &row.field, &row.chooseButton,
                                                                           &row.revealButton };
            for (auto* c : folderControls)
                EXPECT_EQ (c->isVisible(), rowKeys[n].folderKey != nullptr);

            if (rowKeys[n].folderKey != nullptr)
            {
                EXPECT_TRUE (leftOf (row.toggle, row.field) && leftOf (row.field, row.chooseButton)
                             && leftOf (row.chooseButton, row.revealButton));
                for (auto* c : folderControls)
                    EXPECT_TRUE (onOneLine (row.label, *c));
            }
        }

        // Below them the advanced settings: the packages folder as a format's folder, "clear
        // cache" under its buttons, then the beta opt-in with its switch and the log file.
        auto& advanced = labelShowing ("Advanced");
        auto& packages = labelShowing ("Packages folder");
        auto& beta = labelShowing ("Opt-in for BETA installations");
        auto& lastRow = p.getFormatRow (SettingsComponent::numFormatRows - 1).label;

        EXPECT_TRUE (above (lastRow, advanced) && above (advanced, packages));
        EXPECT_TRUE (leftOf (packages, p.getPackagesField())
                     && leftOf (p.getPackagesField(), p.getPackagesChooseButton())
                     && leftOf (p.getPackagesChooseButton(), p.getPackagesRevealButton()));
        EXPECT_TRUE (onOneLine (packages, p.getPackagesField()) && onOneLine (packages, p.getPackagesRevealButton()));
        EXPECT_TRUE (above (p.getPackagesChooseButton(), p.getClearCacheButton()));
        EXPECT_GE (p.getClearCacheButton().getX(), p.getPackagesChooseButton().getX());
        EXPECT_LE (p.getClearCacheButton().getRight(), p.getPackagesRevealButton().getRight());
        EXPECT_TRUE (above (p.getClearCacheButton(), p.getBetaToggle()));
        EXPECT_TRUE (leftOf (p.getBetaToggle(), beta) && onOneLine (p.getBetaToggle(), beta));
        EXPECT_TRUE (above (beta, p.getLogFileButton()));
    }
}

TEST_F (SettingsComponentTest, TheControlsShowTheSettingsFileAsItIs)
{
    setSetting ("APP-install", "0");
    setSetting ("AU-install", "1");
    // Only "0" turns a switch off: "00", "" (LV2), "yes" (AAX) and "2" (beta) all show as on.
    setSetting ("VST-install", "00"); // only exactly "0" is off
    setSetting ("VST3-install", "1");
    setSetting ("CLAP-install", "0");
    setSetting ("LV2-install", "");
    setSetting ("RTAS-install", "0");
    setSetting ("AAX-install", "yes");
    setSetting ("vst-folder", "/opt/plugins/vst/");
    setSetting ("packages-folder", "/srv/packages");
    setSetting ("beta-toggle", "2");

    auto& p = create();

    // Expected switch states in rowKeys order; false exactly where the test wrote "0" (APP, CLAP,
    // RTAS).
    const bool toggles[] = { false, true, true, true, false, true, false, true };
    for (int n = 0; n < SettingsComponent::numFormatRows; ++n)
        EXPECT_EQ (p.getFormatRow (n).toggle.getToggleState(), toggles[n]) << rowKeys[n].label;

    EXPECT_EQ (p.getFormatRow (2).field.getText(), "/opt/plugins/vst/");
    // No app-folder was written, so getSetting gives the default, and the panel shows that same
    // value.
    EXPECT_EQ (p.getFormatRow (0).field.getText(), getSetting ("app-folder")); // filled with its default
    EXPECT_TRUE (p.getFormatRow (0).field.getText().endsWith ("/"));
    EXPECT_EQ (p.getPackagesField().getText(), "/srv/packages");
    EXPECT_TRUE (p.getBetaToggle().getToggleState());

    // Loading wrote nothing back.
    EXPECT_EQ (getSetting ("VST-install"), "00");
    EXPECT_EQ (getSetting ("beta-toggle"), "2");

    // The fields are read-only; text set with a notification is stored under the field's key.
    EXPECT_TRUE (p.getPackagesField().isReadOnly());
    // The true argument sends a change notification; the dispatch loop that follows lets the
    // editor's later message reach the panel, which then stores the text.
    p.getPackagesField().setText ("/srv/other", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the editor tells its listeners later
    EXPECT_EQ (getSetting ("packages-folder"), "/srv/other");
}

TEST_F (SettingsComponentTest, TogglesWriteOneOrZeroAndTheBetaOptInIsHeardAtOnce)
{
    auto& p = create();
    auto& screen = show();

    for (int n = 0; n < SettingsComponent::numFormatRows; ++n)
    {
        SCOPED_TRACE (rowKeys[n].label);
        auto& toggle = p.getFormatRow (n).toggle;
        // Starts each row at "1" and on without a notification, so the two clicks must write 0 and
        // then 1.
        setSetting (rowKeys[n].toggleKey, "1");
        toggle.setToggleState (true, juce::dontSendNotification);

        screen.click (toggle);
        EXPECT_EQ (getSetting (rowKeys[n].toggleKey), "0");
        screen.click (toggle);
        EXPECT_EQ (getSetting (rowKeys[n].toggleKey), "1");
    }

    // Added only after the format switches are clicked, so they hear only the beta switch; hearing
    // true first shows the beta switch started off.
    BetaListener first, second;
    p.addListener (&first);
    p.addListener (&second);

    screen.click (p.getBetaToggle());
    EXPECT_EQ (getSetting ("beta-toggle"), "1");
    screen.click (p.getBetaToggle());
    EXPECT_EQ (getSetting ("beta-toggle"), "0");

    EXPECT_EQ (first.heard, (juce::Array<bool> { true, false }));
    EXPECT_EQ (second.heard, (juce::Array<bool> { true, false }));
}

TEST_F (SettingsComponentTest, ChoosingAFolderStoresItsPathAndCancellingChangesNothing)
{
    // Ties a settings key to the button that chooses its folder and the field that shows it.
    struct FolderRow
    {
        const char* key;
        juce::Button* choose;
        juce::TextEditor* field;
    };

    auto& p = create();
    auto& screen = show();

    std::vector<FolderRow> rows;
    for (int n = 0; n < SettingsComponent::numFormatRows; ++n)
        if (rowKeys[n].folderKey != nullptr)
            rows.push_back ({ rowKeys[n].folderKey, &p.getFormatRow (n).chooseButton, &p.getFormatRow (n).field });
    // The packages folder goes through the same checks as the format folders.
    rows.push_back ({ "packages-folder", &p.getPackagesChooseButton(), &p.getPackagesField() });

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        const auto before = getSetting (row.key);
        // Cleared for each row so that chooserStarts[0] belongs to this row's click.
        chooserStarts.clear();

        // Cancelled: the chooser started at the current folder, nothing changed.
        nextChoice = juce::File();
        screen.click (*row.choose);
        ASSERT_EQ (chooserStarts.size(), 1);
        // Comparing as juce::File ignores a trailing "/" in the stored path.
        EXPECT_EQ (chooserStarts[0], juce::File (before));
        EXPECT_EQ (getSetting (row.key), before);
        EXPECT_EQ (row.field->getText(), before);

        // Chosen: stored and shown without a trailing "/".
        nextChoice = root.getFolder().getChildFile (juce::String ("chosen/") + row.key);
        screen.click (*row.choose);
        EXPECT_EQ (getSetting (row.key), nextChoice.getFullPathName());
        EXPECT_FALSE (getSetting (row.key).endsWith ("/"));
        EXPECT_EQ (row.field->getText(), nextChoice.getFullPathName());
    }
}

TEST_F (SettingsComponentTest, TheSystemsOwnFoldersAreRefusedWithTheReason)
{
    auto& p = create();
    auto& screen = show();
    const auto scratch = root.getFolder();

    // Root writes there, so a folder on a way that others may change is refused as well.
    const auto shared = scratch.getChildFile ("shared");
    shared.createDirectory();
    // Mode 01777 makes the folder writable by everyone with the sticky bit set; the expected
    // reason names this folder's own full path.
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);

    struct Case
    {
        juce::File chosen;
        juce::String reason;
    };

    // The temporary root stands for the system root, so scratch is refused as "/" is, and its etc,
    // usr/local, var/cache and home/.local children as the matching system folders are.
    const Case cases[] = {
        { juce::File ("/"), "it is the system's root folder" },
        { scratch, "it is the system's root folder" },
        { juce::File ("/usr"), "it is one of the system's own folders" },
        { scratch.getChildFile ("etc"), "it is one of the system's own folders" },
        { scratch.getChildFile ("usr/local"), "it lies above the default folders" },
        { scratch.getChildFile ("var/cache"), "it holds the manager's own data" },
        { scratch.getChildFile ("home/.local"), "it holds the data of the manager's other mode" },
        { root.folders().machineDataFolder, "it holds the manager's own data" },
        { root.folders().cacheFolder.getChildFile ("other"), "it holds the manager's own data" },
        { shared.getChildFile ("vst3"), shared.getFullPathName() + " may be changed by other users" },
    };

    // The VST3 row and the packages row, each with its name in the message.
    const std::tuple<const char*, juce::Button*, const char*> rows[] = {
        { "vst3-folder", &p.getFormatRow (3).chooseButton, "VST3" },
        { "packages-folder", &p.getPackagesChooseButton(), "packages" },
    };

    // Every case is tried on both the VST3 and the packages row; before is taken once per row
    // because no refused choice may change it.
    for (auto& [key, button, name] : rows)
    {
        const auto before = getSetting (key);

        for (auto& c : cases)
        {
            told.clear();
            nextChoice = c.chosen;
            screen.click (*button);

            // Messages are joined with "|", so a second message for one click would also fail the
            // comparison.
            EXPECT_EQ (told.joinIntoString ("|"), "The folder\n" + c.chosen.getFullPathName() + "\ncannot be the "
                                                      + name + " folder: " + c.reason
                                                      + ".\n\nPlease choose a folder of your own for it.")
                << key << " " << c.chosen.getFullPathName();
            EXPECT_EQ (getSetting (key), before) << key << " " << c.chosen.getFullPathName();
        }
    }

    // A folder of the user's own is taken without a word.
    told.clear();
    // A folder under home, not matching any refused case, is stored with no message.
    nextChoice = scratch.getChildFile ("home/plug-ins/vst3");
    screen.click (p.getFormatRow (3).chooseButton);
    EXPECT_TRUE (told.isEmpty());
    EXPECT_EQ (getSetting ("vst3-folder"), nextChoice.getFullPathName());
}

TEST_F (SettingsComponentTest, ShowRevealsTheRowsFolderAndTheLogFile)
{
    // The stored paths end in "/" and one has a space; the revealed files must equal the same
    // paths without the trailing "/".
    setSetting ("vst3-folder", "/opt/vst3 plugins/");
    setSetting ("packages-folder", "/srv/packages/");
    auto& p = create();
    auto& screen = show();

    screen.click (p.getFormatRow (3).revealButton);
    screen.click (p.getPackagesRevealButton());
    screen.click (p.getLogFileButton());

    // The hook records in click order: the VST3 folder, the packages folder, then the log file.
    ASSERT_EQ (revealed.size(), 3);
    EXPECT_EQ (revealed[0], juce::File ("/opt/vst3 plugins"));
    EXPECT_EQ (revealed[1], juce::File ("/srv/packages"));
    EXPECT_EQ (revealed[2], root.folders().getLogFile());
    // Shows that the log file is found under the temporary root.
    EXPECT_TRUE (revealed[2].isAChildOf (root.getFolder()));
}

TEST_F (SettingsComponentTest, ClearCacheAsksWithSizeCountAndFolderAndDeletesOnlyPackages)
{
    auto& p = create();
    auto& screen = show();

    // 1,999,999 bytes of packages in all, in any letter case and in subfolders.
    auto first = writeBytes (packages().getChildFile ("Vapourline-r12.dmg"), 1000000);
    // The upper-case ".DMG" in a subfolder still counts: 1000000 + 999999 = 1999999 bytes in 2
    // images. The 5 MB notes.txt is not an image.
    auto second = writeBytes (packages().getChildFile ("old/Dewpoint-r3.DMG"), 999999);
    auto notes = writeBytes (packages().getChildFile ("notes.txt"), 5000000);

    // A link to a folder elsewhere is not followed.
    auto elsewhere = writeBytes (root.getFolder().getChildFile ("elsewhere/Big.dmg"), 3000000);
    // If the link were followed, Big.dmg would make the question count 3 images and about 4 MB.
    ASSERT_TRUE (elsewhere.getParentDirectory().createSymbolicLink (packages().getChildFile ("linked"), true));

    // The click only starts the scan; the question comes once the scan has ended.
    answerOk = false;
    // The first round answers no, so the question is asked but every file must still be there
    // afterwards.
    screen.click (p.getClearCacheButton());
    EXPECT_TRUE (p.isClearingCache());
    EXPECT_TRUE (questions.isEmpty());
    waitForClearCache();

    // 1999999 bytes are shown as 1 MB: whole millions of bytes, rounded down.
    const auto expected = "Clear old packages 1 MB\n\nRemoves 2 disk images from\n" + packages().getFullPathName();
    EXPECT_EQ (questions, juce::StringArray (expected));
    for (auto& f : { first, second, notes, elsewhere })
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();

    answerOk = true;
    // The second round answers yes and scans again, so a second question is asked; only the two
    // images go.
    screen.click (p.getClearCacheButton());
    waitForClearCache();
    EXPECT_EQ (questions.size(), 2);
    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (elsewhere.existsAsFile());
}

TEST_F (SettingsComponentTest, ClearCacheRemovesNothingThatWasSwappedForALinkWhileItAsked)
{
    auto& p = create();
    auto kept = writeBytes (packages().getChildFile ("old/Dewpoint-r3.dmg"), 1000);
    auto outside = writeBytes (root.getFolder().getChildFile ("outside/Dewpoint-r3.dmg"), 1000);
    auto single = writeBytes (packages().getChildFile ("Vapourline-r12.dmg"), 1000);
    auto target = writeBytes (root.getFolder().getChildFile ("outside/target.dmg"), 1000);

    // While the question is open, the user swaps a subfolder and a package for links out.
    p.confirm = [&] (const juce::String& question)
    {
        questions.add (question);
        kept.getParentDirectory().moveFileTo (packages().getChildFile ("moved"));
        outside.getParentDirectory().createSymbolicLink (packages().getChildFile ("old"), true);
        single.deleteFile();
        target.createSymbolicLink (single, true);
        return true;
    };

    clearCache();

    ASSERT_EQ (questions.size(), 1);
    // The count comes from the scan made before the swap.
    EXPECT_TRUE (questions[0].contains ("Removes 2 disk images from"));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_TRUE (packages().getChildFile ("moved/Dewpoint-r3.dmg").existsAsFile()); // no longer where it was found
    EXPECT_TRUE (single.isSymbolicLink());
}

TEST_F (SettingsComponentTest, ClearCacheAsksNothingWhenThereIsNothingToClear)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, size_t>> files;
    };

    // Each case must finish the scan without asking: no folder, only zero-byte images, or files
    // whose names don't end in an image extension.
    const Case cases[] = {
        { "no packages folder", {} },
        { "only empty images", { { "a.dmg", 0 }, { "sub/b.DMG", 0 } } },
        { "no images", { { "readme.txt", 100 }, { "a.dmg.part", 100 } } },
    };

    // Never shown on screen; clearCache() clicks through buttonClicked.
    create();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty tree, so files from the previous case don't count.
        packages().deleteRecursively();
        for (auto& [name, size] : c.files)
            writeBytes (packages().getChildFile (name), size);

        clearCache();

        EXPECT_TRUE (questions.isEmpty());
        for (auto& [name, size] : c.files)
            EXPECT_TRUE (packages().getChildFile (name).existsAsFile()) << name;
    }
}

TEST_F (SettingsComponentTest, TheQuestionRoundsTheSizeDownAndCountsTheFiles)
{
    const juce::File folder ("/home/someone/packages");
    struct Case
    {
        juce::int64 bytes;
        int files;
        const char* question;
    };

    // Megabytes are bytes divided by 1000000, rounded down: 999999 gives 0, 2000000 gives 2, and
    // 5368709120 gives 5368. One file reads "1 disk image", more read "images".
    const Case cases[] = {
        { 999999, 1, "Clear old packages 0 MB\n\nRemoves 1 disk image from\n/home/someone/packages" },
        { 1999999, 2, "Clear old packages 1 MB\n\nRemoves 2 disk images from\n/home/someone/packages" },
        { 2000000, 3, "Clear old packages 2 MB\n\nRemoves 3 disk images from\n/home/someone/packages" },
        { 5368709120, 40, "Clear old packages 5368 MB\n\nRemoves 40 disk images from\n/home/someone/packages" },
    };

    for (auto& c : cases)
        EXPECT_EQ (SettingsComponent::clearCacheQuestion (c.bytes, c.files, folder), c.question);
}

TEST_F (SettingsComponentTest, TheClearCacheQuestionIsTheProgramsOwnWindowWithOkAndCancel)
{
    const auto question = SettingsComponent::clearCacheQuestion (1999999, 2, root.folders().getDefaultPackagesFolder());
    auto window = SettingsComponent::createQuestionWindow (question);

    EXPECT_EQ (window->getName(), "MistFold License Manager");
    EXPECT_EQ (window->getAlertType(), juce::MessageBoxIconType::InfoIcon);

    juce::StringArray buttons;
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray ({ "OK", "Cancel" }));

    // Shown whole: both buttons and the question's every word.
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);
    EXPECT_EQ (LayoutCheck::problems (*window), "");
    EXPECT_TRUE (LayoutCheck::drawnText (*window).contains (question.removeCharacters (" \n")))
        << LayoutCheck::drawnText (*window);
    UiTest::keepPicture (window->createComponentSnapshot (window->getLocalBounds()), "clear-cache-question");

    // "OK" ends the question with the answer that confirm() takes for yes, "Cancel" with no.
    for (auto [button, answer] : { std::pair { "OK", 1 }, std::pair { "Cancel", 0 } })
    {
        int result = -1;
        // result starts at -1 so the loop can tell when the modal callback has run; the window is
        // not deleted when the question ends, so one window serves both buttons.
        window->enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
        window->triggerButtonClick (button);

        // Pumps up to 200 rounds of 5 ms for the click to end the modal state and call back.
        for (int i = 0; i < 200 && result < 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_EQ (result, answer) << button;
    }
}
