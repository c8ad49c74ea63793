#pragma once

#include "app/ManagerJobBodies.h"
#include "app/ManagerRun.h"
#include "installer/InstallRecord.h"
#include "settings/SettingsStore.h"
#include "tests/FakeStartMode.h"
#include "tests/FileTree.h"
#include "tests/MessageLoop.h"
#include "tests/PackageFixture.h"
#include "tests/ServiceFixture.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/RowInspection.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainComponent.h"

//==============================================================================
/**
    The whole manager as a person meets it: the real main component on the display, its
    engine with the real job bodies, the stand-in service over HTTPS with a catalogue of real
    signed packages, and every folder below the test's temporary root.

    The message loop runs while a test waits, so the component's own 33 ms timer drives the
    progress overlay and the result dialogs. Only the service clock is the test's: revision
    requests do not pause, and a test can let the service's answers age.
*/
class EndToEndTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        startMode.parameters = { PrivilegedLauncher::marker };
        enableFormats();
        answerForEveryProduct();
    }

    /** Revision 1 on both channels for every product, so that every answer can be kept and a
        refresh after the first one asks the service nothing; published packages replace these
        lines. Nothing is ever installed from them. */
    void answerForEveryProduct()
    {
        addFile ("other-product.dmg", "not a package");

        for (int productId = 0; productId < ProductTable::numProducts; ++productId)
        {
            addRevision ("LINUX-" + codeOf (productId), 1, "other-product.dmg");
            addRevision ("LINUX-" + codeOf (productId) + "-BETA", 1, "other-product.dmg");
        }
    }

    //==============================================================================
    /** VST3 and Audio Units folders below the root, switched on; every other format off. */
    static void enableFormats()
    {
        for (auto& format : pluginFormats)
        {
            const auto folder = defaultFolderOf (format);
            const juce::String token (format.token);
            folder.createDirectory();
            setSetting (format.folderKey, folderSettingValue (folder));
            setSetting (format.flagKey, token == "OSXVST3" || token == "OSXAU" ? "1" : "0");
        }
    }

    static juce::String codeOf (int productId) { return ProductTable::getRow (productId).code; }
    static juce::String nameOf (int productId) { return ProductTable::getRow (productId).displayName; }

    /** What a package of the product at a revision installs, and the file whose content names
        the revision. */
    static juce::File pluginBinary (int productId, const juce::File& vst3Folder = defaultFolderOf ("OSXVST3"))
    {
        auto code = codeOf (productId);
        return vst3Folder.getChildFile (code + ".vst3/Contents/x86_64-linux/" + code + ".so");
    }

    static juce::String binaryContent (int productId, int revision)
    {
        return codeOf (productId) + " r" + juce::String (revision);
    }

    /** Builds a signed package of the product: a VST3 bundle (with the extra entries) and an
        Audio Units bundle. */
    juce::File buildPackage (int productId, int revision, PackageFault fault = PackageFault::none,
                             const std::vector<PackageFixture::SourceEntry>& extra = {})
    {
        const auto code = codeOf (productId);
        const auto work = root.getFolder().getChildFile ("build").getChildFile (code + "-r" + juce::String (revision));

        std::vector<PackageFixture::SourceEntry> source {
            { code + ".vst3/Contents/x86_64-linux/" + code + ".so", binaryContent (productId, revision), true },
            { code + ".vst3/Contents/Resources/moduleinfo.json", "{ \"Name\": \"" + code + "\" }" },
            { code + ".component/Contents/Info.plist", "<plist/>" }
        };
        source.insert (source.end(), extra.begin(), extra.end());

        const auto package = PackageFixture::build (
            work, code, revision, source,
            { { true, code + ".vst3", "OSXVST3" }, { true, code + ".component", "OSXAU" } }, fault);
        EXPECT_TRUE (package.existsAsFile()) << "the package of " << code << " r" << revision << " was not built";
        return package;
    }

    /** Builds a package of the product and serves it on the released or the beta channel. */
    juce::File publish (int productId, int revision, bool beta = false, PackageFault fault = PackageFault::none)
    {
        const auto package = buildPackage (productId, revision, fault);
        const auto served = juce::String (beta ? "beta/" : "") + package.getFileName();
        auto target = catalogue.getChildFile ("files").getChildFile (served);
        target.getParentDirectory().createDirectory();
        package.copyFileTo (target);
        addRevision ("LINUX-" + codeOf (productId) + (beta ? "-BETA" : ""), revision, served);
        return target;
    }

    //==============================================================================
    /** Runs the start-up as the privileged instance, puts it on the display and
        agrees to the licence, then waits for the start-up jobs to end. */
    void start()
    {
        ownRun = std::make_unique<ManagerRun> (std::make_unique<ManagerJobBodies>());
        screen = std::make_unique<OnScreen> (ownRun->getContent());
        startWith (ownRun->getContent());
    }

    /** Goes on with a main component that is already on the display (in a window of its own). */
    void startWith (MainComponent& shown)
    {
        main = &shown;
        main->openPage = [] (const juce::String&) {};
        useTestClock();
        click (*UiTest::child<juce::Button> (child ("eULAComponent"), "new button"));
        ASSERT_TRUE (settle()) << "the start-up jobs did not end";
    }

    /** A left click in the middle of a component, delivered through its window as a person's. */
    static void click (juce::Component& target)
    {
        auto* top = target.getTopLevelComponent();
        auto* peer = top->getPeer();
        ASSERT_NE (peer, nullptr) << "not on the display";

        const auto at = top->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const auto orientation = juce::MouseInputSource::defaultOrientation;
        auto time = juce::Time::currentTimeMillis();

        peer->handleMouseEvent (mouse, at, {}, pressure, orientation, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, pressure, orientation, ++time);
        peer->handleMouseEvent (mouse, at, {}, pressure, orientation, ++time);
    }

    /** Revision requests without their pause, and a clock that the test can move on. */
    void useTestClock()
    {
        ServiceClock clock;
        clock.nowSeconds = [this] { return juce::Time::currentTimeMillis() / 1000 + secondsAhead.load(); };
        clock.pause = [] (int) {};
        main->getEngine()->setServiceClock (clock);
    }

    /** Lets every answer the engine keeps grow too old to be used again. */
    void ageServiceAnswers() { secondsAhead += 120; }

    /** Runs the message loop until the condition holds; false when it never did. */
    template <typename Condition>
    static bool runUntil (Condition&& condition, int timeoutMs = 60000)
    {
        return runMessagesUntil (condition, timeoutMs);
    }

    /** The engine is idle and every finished job has been shown. */
    bool isSettled() const
    {
        if (main->getEngine()->isThreadRunning())
            return false;

        for (auto kind : allJobKinds)
            if (main->getJobProgress (kind) != 0.0f)
                return false;

        return true;
    }

    bool settle()
    {
        if (! runUntil ([this] { return isSettled(); }))
            return false;

        // A person clicks next: no overlay of a finished job may still be in the way.
        EXPECT_FALSE (progress().isVisible()) << "the progress overlay outlived its job";
        return true;
    }

    //==============================================================================
    template <typename ComponentType = juce::Component>
    ComponentType& child (const char* name)
    {
        auto* c = UiTest::child<ComponentType> (*main, name);

        if (c == nullptr)
            throw std::runtime_error (std::string ("no child named ") + name);

        return *c;
    }

    juce::Component& dialog() { return child ("dialogComponent"); }
    juce::Component& progress() { return child ("progressComponent"); }
    ProductList& productList() { return child<ProductList> ("ProductList"); }

    juce::String labelText (juce::Component& parent, const char* name)
    {
        return UiTest::child<juce::Label> (parent, name)->getText();
    }

    juce::String dialogHeader() { return labelText (dialog(), "headerLabel"); }
    juce::String dialogText() { return labelText (dialog(), "messageLabel"); }
    juce::String progressTitle() { return labelText (progress(), "headerLabel"); }

    /** Waits for the dialog and returns its header and text as "header | text". */
    juce::String waitForDialog()
    {
        if (! runUntil ([this] { return dialog().isVisible() && isSettled(); }))
            return "(no dialog) " + stateForDiagnosis();

        return dialogHeader() + " | " + dialogText();
    }

    /** What a wait that ran out saw: whether the worker still runs, each job's progress and the
        requests the service heard, so that a hang on a busy machine says where it stopped. */
    juce::String stateForDiagnosis() const
    {
        juce::String state;
        state << "[worker " << (main->getEngine()->isThreadRunning() ? "running" : "idle") << "; progress";

        for (auto kind : allJobKinds)
            state << " " << main->getJobProgress (kind);

        state << "; requests: " << service->getRequestLog().joinIntoString (" ") << "]";
        return state;
    }

    /** Clicks one of the dialog's buttons ("yesButton" or "noButton") as a person would. */
    void clickDialog (const char* buttonName) { click (*UiTest::child<juce::Button> (dialog(), buttonName)); }

    /** The row that shows the product, scrolled into view; nullptr when the list has none. */
    ProductComponent* row (int productId)
    {
        auto& table = productList().getTable();

        for (int r = 0; r < table.getNumRows(); ++r)
        {
            table.scrollToEnsureRowIsOnscreen (r);

            if (auto* cell = dynamic_cast<ProductList::TableComponent*> (
                    table.getCellComponent (ProductList::productsColumnId, r)))
            {
                auto& product = cell->getProductComponent();

                if (RowInspection::label (product, "productNameLabel").getText() == nameOf (productId))
                    return &product;
            }
        }

        return nullptr;
    }

    /** The visible optional children of the product's row and its revision text. */
    juce::String rowState (int productId)
    {
        auto* product = row (productId);

        if (product == nullptr)
            return "(no row)";

        return RowInspection::visibleOptionalChildren (*product) + " | "
               + RowInspection::label (*product, "revisionLabel").getText();
    }

    /** Clicks a button of the product's row, e.g. "installButton". */
    void clickRow (int productId, const char* buttonName)
    {
        auto* product = row (productId);
        ASSERT_NE (product, nullptr) << "no row for " << nameOf (productId);
        auto& button = RowInspection::button (*product, buttonName);
        ASSERT_TRUE (button.isShowing()) << buttonName << " of " << nameOf (productId) << " is not shown";
        click (button);
    }

    /** What lies in the plug-in folders, one line per item, "vst3/..." and "au/...". */
    static juce::StringArray installedTree()
    {
        juce::StringArray all;

        for (auto& [prefix, folder] : { std::pair { juce::String ("vst3/"), defaultFolderOf ("OSXVST3") },
                                        std::pair { juce::String ("au/"), defaultFolderOf ("OSXAU") } })
            for (auto& path : listTree (folder))
                all.add (prefix + path);

        return all;
    }

    //==============================================================================
    FakeStartMode startMode { root.getFolder() };
    std::atomic<juce::int64> secondsAhead { 0 };
    MainComponent* main = nullptr;
    std::unique_ptr<ManagerRun> ownRun;
    std::unique_ptr<OnScreen> screen;
};
