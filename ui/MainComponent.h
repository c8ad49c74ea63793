#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/ApplicationManager.h"
#include "platform/InstanceLock.h"
#include "ui/DialogComponent.h"
#include "ui/EULAComponent.h"
#include "ui/LoginComponent.h"
#include "ui/MFLookAndFeel.h"
#include "ui/ProductList.h"
#include "ui/ProgressComponent.h"
#include "ui/SettingsComponent.h"

//==============================================================================
/**
    The content of the main window and the hub of the user interface.

    It builds the header (logo, the manager's revision, the "My Account" and "Settings"
    buttons, the online badge), the sign-in band, the product list, the settings panel and
    the three overlays: dialog, progress and agreement.

    Its constructor ends with the start-mode decision: only the privileged instance creates
    the job engine, checks whether the service is reachable, asks for the manager's own
    update and starts the timer. The engine reports on its worker thread; this component
    only stores those reports under its own locks.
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
    /** Builds the window's content; the engine runs the given job bodies. */
    explicit MainComponent (std::unique_ptr<JobBodies> jobBodies);

    /** Stops the timer and the engine before any panel goes, and the look and feel last. */
    ~MainComponent() override;

    //==============================================================================
    /** Checks whether the service is reachable, or goes offline when already online, and
        shows the result in the badge. The check blocks until the service answers or fails.
    */
    void updateOnlineState();

    /** The result of the last online check. */
    bool isOnline() const noexcept { return online; }

    /** Acts on the words of a command line or the paths of a drop: disk images are copied
        into the packages folder, "install" with product codes (and "BETA") installs them one
        after the other, "quit" quits. Options ("--name=value") are the application's and are
        passed over. Returns when the installs have ended or their waits have run out.
    */
    void handleArguments (const juce::StringArray& items);

    /** Copies a disk image into the packages folder under its own name, replacing a package
        of that name, and returns the copy, a file of the process's user (root's own for all
        users). The image is read with the rights of the user who named or dropped it, never
        root's: nothing happens when that user may not read it, when it is missing, when it
        already is that package or when the folder check refuses the packages folder (an
        invalid File is returned).
    */
    static juce::File copyPackage (const juce::File& source);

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

    /** The pause between two looks at a command-line install; sleeps unless replaced. */
    std::function<void (int milliseconds)> pauseBetweenChecks;

    //==============================================================================
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 700;

    /** The manager's own revision, shown under the logo. */
    static constexpr const char* revisionText = "r399";

    /** The support page on the company's web site, opened by the logo. */
    static constexpr const char* supportPagePath = "/support/mfm/";

    static constexpr int timerIntervalMs = 33;

    /** The manager's own revision; a newer one on the service is offered as an update. */
    static constexpr int ownRevision = 399;

    /** How often, and how far apart, a command-line install is looked at before the next. */
    static constexpr int installChecks = 60;
    static constexpr int installCheckIntervalMs = 1000;

    /** What the progress overlay's fraction grows by on every tick while a job runs. */
    static constexpr float creepPerTick = 0.0006f;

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
    void waitForInstall();

    /** Hands this start's command line to a working instance; true when it took it and this
        instance is quitting. */
    bool handOverToRunningInstance();

    /** Takes the one-instance lock and, holding it, removes what an interrupted run left.
        False when another instance works and this one is quitting. */
    bool takeInstanceLock();

    std::unique_ptr<MFLookAndFeel> lookAndFeel;

    std::unique_ptr<juce::Label> onlineLabel;
    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<ProductList> productList;
    std::unique_ptr<LoginComponent> loginComponent;
    std::unique_ptr<juce::Label> revLabel;
    std::unique_ptr<juce::TextButton> accountButton;
    std::unique_ptr<juce::TextButton> settingsButton;
    std::unique_ptr<juce::ImageButton> onlineButton;
    std::unique_ptr<SettingsComponent> settingsComponent;
    std::unique_ptr<DialogComponent> dialogComponent;
    std::unique_ptr<ProgressComponent> progressComponent;
    std::unique_ptr<EULAComponent> eULAComponent;

    std::unique_ptr<ApplicationManager> engine;
    std::unique_ptr<InstanceLock> instanceLock; // held by the one working instance

    juce::CriticalSection productsLock;
    juce::Array<ProductRecord> products;

    juce::CriticalSection progressLock;
    std::array<float, numJobKinds> jobProgress {};
    std::array<TransferStatus, numJobKinds> jobTransfers;
    float displayValue = 0.0f;
    float newValueWeight = 0.0f, previousValueWeight = 0.0f;

    bool online = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
