#include "app/MistFoldManagerApplication.h"

#include "app/CommandLine.h"
#include "app/ManagerJobBodies.h"
#include "app/ManagerRun.h"
#include "platform/DesktopDisplay.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SystemFolders.h"
#include "platform/SystemInfo.h"
#include "ui/Artwork.h"
#include "ui/MainComponent.h"

#include <iostream>

MistFoldManagerApplication::MistFoldManagerApplication()
{
    ManagerRun::restrictFileModes();

    showStopMessage = [] (const juce::String& message)
    {
        std::cerr << message << std::endl;
        juce::NativeMessageBox::showMessageBox (juce::MessageBoxIconType::WarningIcon, ProductInfo::applicationName,
                                                message);
    };

    // Without a display there is no window to work in: nothing is read, written or asked for.
    displayProblem = DesktopDisplay::whyNoDisplay();

    if (displayProblem.isNotEmpty())
        return;

    startProblem = ManagerRun::applyCommandLineOptions();

    if (startProblem.isEmpty())
        startProblem = ManagerRun::prepareDataFolders();

    // The log lies in the data folder, which is not written at all when it cannot be trusted.
    if (startProblem.isEmpty())
    {
        log = std::make_unique<AppLogger> (SystemFolders::get().getLogFile());
        log->makeCurrent();
        juce::Logger::setCurrentLogger (log.get());

        writeStartupLines();
    }
}

MistFoldManagerApplication::~MistFoldManagerApplication()
{
    juce::Logger::setCurrentLogger (nullptr);
}

void MistFoldManagerApplication::writeStartupLines()
{
    logLine ("MFM " + getApplicationVersion());
    logLine ("Linux " + SystemInfo::distributionName (SystemFolders::get().osReleaseFile));
    logLine ("64bit");
    logLine ("UserLanguage " + SystemInfo::userLanguage());
    logLine ("DisplayLanguage " + SystemInfo::preferredLanguage());
}

//==============================================================================
void MistFoldManagerApplication::initialise (const juce::String& commandLine)
{
    if (displayProblem.isNotEmpty())
    {
        std::cerr << juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName()
                  << ": the manager shows a window and needs a display: " << displayProblem
                  << " (--help and --version work without one)" << std::endl;
        setApplicationReturnValue (noDisplayStatus);
        quit();
        return;
    }

    if (startProblem.isNotEmpty())
    {
        showStopMessage (startProblem);
        setApplicationReturnValue (cannotStartStatus);
        quit();
        return;
    }

    // Creating the window runs the start-up, whose start-mode decision may already have
    // asked to quit; the command line is handed over all the same.
    auto window = std::make_unique<MainWindow> (getApplicationName());
    window->getRun().handleArguments (tokeniseCommandLine (commandLine));

    mainWindow = std::move (window);
}

void MistFoldManagerApplication::shutdown()
{
    // The window leaves the screen at once; deleting it waits for a running job to end.
    if (mainWindow != nullptr)
        mainWindow->removeFromDesktop();

    mainWindow = nullptr;
}

void MistFoldManagerApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;

    mainWindow->getRun().handleArguments (tokeniseCommandLine (commandLine));

    if (commandLine.contains (PrivilegedLauncher::marker))
    {
        if (! juce::Process::isForegroundProcess())
            juce::Process::makeForegroundProcess();

        mainWindow->toFront (true);
    }
}

void MistFoldManagerApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
MistFoldManagerApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false)
{
    // The window reaches the display only once the start-up has run: it includes the
    // start-mode decision and the online check, which may wait seconds for the service.
    setUsingNativeTitleBar (true);

    run = std::make_unique<ManagerRun> (std::make_unique<ManagerJobBodies>());
    setContentNonOwned (&run->getContent(), true);

    // Only taller: the content's own size is the minimum, its width also the maximum.
    setResizable (true, true);
    setResizeLimits (getWidth(), getHeight(), getWidth(), maximumHeight);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);

    // Drawing the icons in every size took longer than anything else between creating the
    // window and showing it; window lists take the name and icons of a shown window as well.
    showIdentityInWindowLists();
}

MistFoldManagerApplication::MainWindow::~MainWindow()
{
    clearContentComponent();
    run.reset();
}

MainComponent* MistFoldManagerApplication::MainWindow::getMainComponent() const noexcept
{
    return &run->getContent();
}

void MistFoldManagerApplication::MainWindow::showIdentityInWindowLists()
{
    const auto icons = Artwork::appIcons (juce::Array<int> (iconSizes, (int) std::size (iconSizes)));

    // The framework keeps one icon for a window it makes anew; the display gets every size.
    setIcon (icons.getLast());

    if (auto* peer = getPeer())
        DesktopDisplay::publishWindowIdentity (*peer, getName(), icons);
}

void MistFoldManagerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
