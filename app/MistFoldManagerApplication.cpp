#include "app/MistFoldManagerApplication.h"

#include "app/CommandLine.h"
#include "app/ManagerJobBodies.h"
#include "platform/InstallScope.h"
#include "platform/OwnFolders.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SystemFolders.h"
#include "platform/SystemInfo.h"
#include "platform/UserOwnership.h"
#include "service/ServiceAddresses.h"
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

/** Empty when the window can reach a display; otherwise why it cannot. */
juce::String whyThereIsNoDisplay()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return {};

    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    return juce::String (ProductInfo::applicationName) + " needs a display for its window, and "
           + (name.isEmpty() ? juce::String ("DISPLAY is not set") : "the display \"" + name + "\" cannot be opened")
           + ".";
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

    // Without a display nothing is prepared: no folder, no log, no lock and no socket.
    displayProblem = whyThereIsNoDisplay();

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
    // The window would have nowhere to go; only standard error can say so.
    if (displayProblem.isNotEmpty())
    {
        std::cerr << displayProblem << std::endl;
        setApplicationReturnValue (cannotStartStatus);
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
    setVisible (true);
}

void MistFoldManagerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
