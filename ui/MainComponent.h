#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/ApplicationManager.h"
#include "ui/DialogComponent.h"
#include "ui/EULAComponent.h"
#include "ui/JobProgressDisplay.h"
#include "ui/LoginComponent.h"
#include "ui/MFLookAndFeel.h"
#include "ui/ProductList.h"
#include "ui/ProgressComponent.h"
#include "ui/SettingsComponent.h"
#include "ui/WindowHeader.h"

//==============================================================================
/**
    The content of the main window and the hub of the user interface.

    It builds the header (ui/WindowHeader: logo, the manager's revision, the "My Account" and
    "Settings" tabs, the online badge), the sign-in band, the product list, the settings panel
    and the three overlays: dialog, progress and agreement.

    It draws, lays out and routes what a person does and what the jobs report; the start-up
    (app/ManagerRun) builds it, then hands it the engine of the one working instance. The
    engine reports on its worker thread; this component only stores those reports under its
    own locks.
*/
class MainComponent : public juce::Component,
                      public ProductListListener,
                      public ApplicationManagerListener,
                      public juce::Timer,
                      public ProgressComponentListener,
                      public SettingsComponentListener,
                      public DialogComponentListener,
                      public juce::FileDragAndDropTarget,
                      public juce::Button::Listener
{
public:
    /** Builds the window's content, with no engine behind it yet. */
    MainComponent();

    /** Stops the timer and the engine before any panel goes, and the look and feel last. */
    ~MainComponent() override;

    //==============================================================================
    /** Takes the engine of the working instance: its reports, and the panels' actions, reach
        this component from now on. */
    void startWorking (std::unique_ptr<ApplicationManager> engineToUse);

    /** Shows the products view with the agreement over it and starts the timer. */
    void showFirstView();

    /** Shows whether the manager works online in the badge, and tells the engine and the list. */
    void showOnline (bool isOnlineNow);

    /** Checks whether the service is reachable, or goes offline when already online, and
        shows the result in the badge. The check blocks until the service answers or fails.
    */
    void updateOnlineState();

    /** The result of the last online check. */
    bool isOnline() const noexcept { return online; }

    /** While held, finished jobs show no result and start nothing after them; the progress
        still shows. The words of a command line run one job after the other this way, and
        their results show once the hold ends. */
    void holdResults (bool shouldHold) noexcept { resultsHeld = shouldHold; }

    /** The job engine; null in an instance that handed over to a privileged copy. */
    ApplicationManager* getEngine() const noexcept { return engine.get(); }

    /** The latest progress reported for a job kind. */
    float getJobProgress (JobKind kind) const;

    /** The latest state of a job kind's download; not running when it has none. */
    TransferStatus getJobTransfer (JobKind kind) const;

    /** A copy of the records last handed over by the engine. */
    juce::Array<ProductRecord> getProducts() const;

    /** Opens a web page; opens the default browser unless replaced. */
    std::function<void (const juce::String& address)> openPage;

    /** What a drop of disk images on the window does; the start-up treats them as a command line. */
    std::function<void (const juce::StringArray& files)> onFilesDropped;

    //==============================================================================
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 700;

    /** The support page on the company's web site, opened by the logo. */
    static constexpr const char* supportPagePath = "/support/mfm/";

    static constexpr int timerIntervalMs = 33;

    /** The band between the header and the product list, which the sign-in panel fills. */
    static constexpr int signInBandHeight = 90;

    static constexpr juce::uint32 separatorColour = 0xffe1e1e1;

    //==============================================================================
    void jobProgressChanged (int jobKind, float progress) override;
    void jobTransferChanged (int jobKind, const TransferStatus& status) override;
    void componentEvent (int eventId, const juce::Array<juce::var>& arguments) override;
    void productsUpdated (juce::Array<ProductRecord>& records) override;
    void timerCallback() override;
    void progressCancelled() override;
    void betaToggleChanged (bool isOn) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void buttonClicked (juce::Button* button) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    //==============================================================================
    void showView (bool showSettings);
    void jobFinished (JobKind kind);
    void startJob (JobKind kind, const juce::Array<juce::var>* arguments = nullptr);
    void showMessage (const juce::String& header, const juce::String& text);
    void showQuestion (DialogMode mode, const juce::String& header, const juce::String& text,
                       const juce::String& yesText, const juce::String& noText, int tag = 0);

    std::unique_ptr<MFLookAndFeel> lookAndFeel;

    std::unique_ptr<WindowHeader> header;
    std::unique_ptr<ProductList> productList;
    std::unique_ptr<LoginComponent> loginComponent;
    std::unique_ptr<SettingsComponent> settingsComponent;
    std::unique_ptr<DialogComponent> dialogComponent;
    std::unique_ptr<ProgressComponent> progressComponent;
    std::unique_ptr<EULAComponent> eULAComponent;

    std::unique_ptr<ApplicationManager> engine;

    juce::CriticalSection productsLock;
    juce::Array<ProductRecord> products;

    JobProgressDisplay progressDisplay;

    bool online = false;
    bool resultsHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
