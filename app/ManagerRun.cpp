#include "app/ManagerRun.h"

#include <sys/stat.h>

#include "app/CommandLine.h"
#include "core/AppLogger.h"
#include "engine/ApplicationManager.h"
#include "installer/LocalPackages.h"
#include "installer/TransactionRecovery.h"
#include "platform/DiskImage.h"
#include "platform/InstallScope.h"
#include "platform/OwnFolders.h"
#include "platform/PrivilegedLauncher.h"
#include "platform/SecurePath.h"
#include "platform/SystemFolders.h"
#include "platform/UserOwnership.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "settings/PluginFormats.h"
#include "ui/CommandWords.h"
#include "ui/MainComponent.h"

ManagerRun::ManagerRun (std::unique_ptr<JobBodies> jobBodies)
{
    pauseBetweenChecks = [] (int milliseconds)
    {
        // Sleeping here would leave the window frozen on the display, deaf to its close button,
        // for as long as the install runs.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();

        if (messages != nullptr && messages->isThisTheMessageThread())
            messages->runDispatchLoopUntil (milliseconds);
        else
            juce::Thread::sleep (milliseconds);
    };

    // Every instance builds the window's content; one that another instance takes over from
    // (or that relaunches with rights) starts nothing.
    const auto instance = decideStartMode() ? takeOneInstance() : OneInstance::elsewhere;

    if (instance == OneInstance::elsewhere)
    {
        buildWindowContent();
        return;
    }

    // The service is asked while the content is built and the interrupted work is recovered:
    // its answer, or the time-out, is the start-up's longest wait.
    auto online = startOnlineCheck();
    buildWindowContent();

    if (instance == OneInstance::alone)
    {
        recoverInterruptedWork();
        removeLeftovers();
    }

    startEngine (std::move (jobBodies));
    showOnline (online.get());
    askForManagerUpdate();
    showFirstView();
}

ManagerRun::~ManagerRun()
{
    // The content ends the engine's worker, which calls into it; only then may another
    // instance start its work.
    content.reset();
    instanceLock.reset();
}

//==============================================================================
void ManagerRun::restrictFileModes()
{
    ::umask (022);
}

juce::String ManagerRun::applyCommandLineOptions()
{
    // The administrator's instance that pkexec started for a user talks only to the company's
    // own service: another address could only have come from that user.
    const auto parameters = PrivilegedLauncher::currentHooks().parameters();
    InstallScope::set (InstallScope::fromParameters (parameters));
    const bool startedForAUser = UserOwnership::invokingUserId() >= 0;

    auto refuse = [] (const juce::String& parameter, const juce::String& why)
    {
        return "The administrator's instance does not take\n" + parameter + "\nfrom user "
               + juce::String (UserOwnership::invokingUserId()) + ": " + why;
    };

    // For me only means without administrator rights: root would read that user's files as its own.
    if (startedForAUser && InstallScope::isCurrentUserOnly())
        return refuse ("--user", "for me only, start the manager as that user, without administrator rights.");

    for (auto& parameter : parameters)
    {
        if (parameter.startsWith (ProgramOptions::systemRootOption))
        {
            // The folder that holds root's settings, records and cache must be root's all the way.
            const juce::File folder (parameter.fromFirstOccurrenceOf ("=", false, false));

            if (startedForAUser)
                if (auto problem = SecurePath::problemWithLayoutRoot (folder); problem.isNotEmpty())
                    return refuse (parameter, "its folders must be root's, and " + problem + ".");

            SystemFolders::relocateUnder (folder);
        }
        else if (startedForAUser && ServiceAddresses::isAddressOption (parameter))
            return refuse (parameter, "it talks only to MistFold's own service. Use --user to try another one.");
        else
            ServiceAddresses::applyCommandLineOption (parameter);
    }

    return {};
}

juce::String ManagerRun::prepareDataFolders()
{
    // Only the instance that does the work trusts these folders; a copy that hands over to
    // the privileged one creates nothing there.
    return worksInThisProcess() ? OwnFolders::prepare() : juce::String();
}

//==============================================================================
void ManagerRun::buildWindowContent()
{
    content = std::make_unique<MainComponent>();
    content->onFilesDropped = [this] (const juce::StringArray& files) { handleArguments (files); };
}

bool ManagerRun::decideStartMode()
{
    // The packages a user's instance was given are copied by the administrator's, which reads
    // them with that user's rights into root's own packages folder. The administrator's
    // instance talks only to the company's own service.
    return ! handOverToRunningInstance()
           && relaunchWithPrivileges ({}, { ServiceAddresses::serviceOption, ServiceAddresses::siteOption });
}

bool ManagerRun::handOverToRunningInstance()
{
    auto& hooks = PrivilegedLauncher::currentHooks();

    // No password is asked for a start whose command line a working instance takes. Its paths
    // are absolute already: the program made them so before the framework started.
    if (! InstanceLock::handOver (SystemFolders::get().runtimeFolder, hooks.parameters()))
        return false;

    hooks.requestQuit();
    return true;
}

ManagerRun::OneInstance ManagerRun::takeOneInstance()
{
    instanceLock = std::make_unique<InstanceLock>();
    const auto& folder = SystemFolders::get().runtimeFolder;

    const auto outcome = instanceLock->acquire (folder,
                                                [this] (const juce::StringArray& parameters)
                                                {
                                                    if (auto* window = content->getTopLevelComponent())
                                                        window->toFront (true);

                                                    handleArguments (parameters);
                                                });

    switch (outcome)
    {
        case InstanceLock::Outcome::acquired:
            return OneInstance::alone;

        case InstanceLock::Outcome::heldByAnother:
            // Started at the same moment as another privileged instance: that one works.
            instanceLock.reset();
            handOverToRunningInstance();
            PrivilegedLauncher::currentHooks().requestQuit();
            return OneInstance::elsewhere;

        case InstanceLock::Outcome::folderUnusable:
            break;
    }

    // Without the lock this instance cannot know it is alone, so it leaves every leftover be.
    logLine ("Not a safe runtime folder, start-up clean-up skipped: " + folder.getFullPathName());
    instanceLock.reset();
    return OneInstance::unsure;
}

void ManagerRun::recoverInterruptedWork()
{
    // Installs and uninstalls that a run which ended abruptly left half done are finished or
    // undone first; only the one working instance may touch them.
    recoverInterruptedInstalls (trustedRecordRoots());
}

void ManagerRun::removeLeftovers()
{
    // Then the volumes that run left unpacked go.
    DiskImage::removeLeftovers();
}

void ManagerRun::startEngine (std::unique_ptr<JobBodies> jobBodies)
{
    content->startWorking (std::make_unique<ApplicationManager> (std::move (jobBodies)));
}

std::future<bool> ManagerRun::startOnlineCheck()
{
    return std::async (std::launch::async, &ServiceRequest::checkOnline);
}

void ManagerRun::showOnline (bool online)
{
    content->showOnline (online);
}

void ManagerRun::askForManagerUpdate()
{
    content->getEngine()->startJob (JobKind::checkManagerUpdate);
}

void ManagerRun::showFirstView()
{
    // The agreement comes last, over the products view.
    content->showFirstView();
}

//==============================================================================
void ManagerRun::handleArguments (const juce::StringArray& items)
{
    const auto words = CommandWords::read (items, juce::File::getCurrentWorkingDirectory());

    for (auto& package : words.packages)
        copyIntoPackagesFolder (package);

    // Each install ends, or has had its time, before the next one is posted; once the window
    // was closed no further one starts. Their results show when the last has ended.
    if (auto* engine = content->getEngine(); engine != nullptr && ! words.installs.isEmpty())
    {
        content->holdResults (true);

        for (auto productId : words.installs)
        {
            if (quitRequested())
                break;

            engine->startJob (JobKind::install, { productId, words.beta });
            waitForInstall();
        }

        content->holdResults (false);
    }

    if (words.quit)
        juce::JUCEApplicationBase::quit();
}

void ManagerRun::waitForInstall()
{
    // An install still running after the last check is left to run; the next one joins it.
    auto* engine = content->getEngine();

    for (int check = 0; check < installChecks && engine->isThreadRunning() && ! quitRequested(); ++check)
        pauseBetweenChecks (installCheckIntervalMs);
}

bool ManagerRun::quitRequested()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->hasStopMessageBeenSent();
}
