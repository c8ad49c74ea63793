#include "app/MistFoldManagerApplication.h"

#include "app/CommandLine.h"
#include "app/ManagerJobBodies.h"
#include "platform/DesktopDisplay.h"
#include "platform/InstallScope.h"
#include "platform/OwnFolders.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SystemFolders.h"
#include "platform/SystemInfo.h"
#include "platform/UserOwnership.h"
#include "service/ServiceAddresses.h"
#include "ui/Artwork.h"
#include "ui/MainComponent.h"

#include <iostream>
#include <sys/stat.h>

namespace
{
// Options that choose whom this run installs for and point it at other folders or another
// service; the command-line words of the main component never see a meaning in them. The
// administrator's instance that pkexec started for a user talks only to the company's own
// service: another address could only have come from that user. Returns why it stops.
juce::String applyCommandLineOptions()
{
    const auto parameters = PrivilegedLauncher::currentHooks().parameters();
    InstallScope::set (InstallScope::fromParameters (parameters));
    const bool startedForAUser = UserOwnership::invokingUserId() >= 0;

    for (auto& parameter : parameters)
    {
        if (parameter.startsWith (MistFoldManagerApplication::systemRootOption))
            SystemFolders::relocateUnder (juce::File (parameter.fromFirstOccurrenceOf ("=", false, false)));
        else if (startedForAUser && ServiceAddresses::isAddressOption (parameter))
            return "The administrator's instance does not take\n" + parameter + "\nfrom user "
                   + juce::String (UserOwnership::invokingUserId())
                   + ": it talks only to MistFold's own service. Use --user to try another one.";
        else
            ServiceAddresses::applyCommandLineOption (parameter);
    }

    return {};
}
} // namespace

MistFoldManagerApplication::MistFoldManagerApplication()
{
    // pkexec passes on the user's umask; what this process creates is never writable by others.
    ::umask (022);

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

    startProblem = applyCommandLineOptions();

    // Only the instance that does the work trusts these folders; a copy that hands over to
    // the privileged one creates nothing there.
    if (startProblem.isEmpty() && worksInThisProcess())
        startProblem = OwnFolders::prepare();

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

    // Creating the window creates the main component, whose start-mode decision may
    // already have asked to quit; the command line is handed over all the same.
    auto window = std::make_unique<MainWindow> (getApplicationName());

    if (auto* content = window->getMainComponent())
        content->handleArguments (tokeniseCommandLine (commandLine));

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

    if (auto* content = mainWindow->getMainComponent())
        content->handleArguments (tokeniseCommandLine (commandLine));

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
    // The window reaches the display only once its content is built: building it includes
    // the online check, which may wait seconds for the service.
    setUsingNativeTitleBar (true);

    mainComponent = new MainComponent (std::make_unique<ManagerJobBodies>());
    setContentOwned (mainComponent, true);

    // Only taller: the content's own size is the minimum, its width also the maximum.
    setResizable (true, true);
    setResizeLimits (getWidth(), getHeight(), getWidth(), maximumHeight);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    showIdentityInWindowLists();
    setVisible (true);
}

void MistFoldManagerApplication::MainWindow::showIdentityInWindowLists()
{
    juce::Array<juce::Image> icons;

    for (auto size : iconSizes)
        icons.add (Artwork::appIcon (size));

    // The framework keeps one icon for a window it makes anew; the display gets every size.
    setIcon (icons.getLast());

    if (auto* peer = getPeer())
        DesktopDisplay::publishWindowIdentity (*peer, getName(), icons);
}

void MistFoldManagerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
