#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

#include "engine/JobBodies.h"
#include "platform/InstanceLock.h"

class MainComponent;

//==============================================================================
/**
    One run of the manager from the window's content on: its constructor is the start-up once
    the framework runs, as steps in the order a person, the log and the files see them.

    Every instance builds the window's content; only the one working instance goes on past the
    start-mode decision and the one-instance lock, asks the service whether it is online while
    it builds the content, and hands the content the engine. The application's constructor did
    the steps before (file modes, options, data folders, log); the main window puts the content
    on the display after.
*/
class ManagerRun
{
public:
    /** Runs the start-up; the engine of the working instance runs the given job bodies. */
    explicit ManagerRun (std::unique_ptr<JobBodies> jobBodies);

    /** The engine ends before the lock goes, so that no other instance works beside it. */
    ~ManagerRun();

    /** The window's content. */
    MainComponent& getContent() const noexcept { return *content; }

    /** Acts on the words of a command line or the paths of a drop: disk images are copied
        into the packages folder, "install" with product codes (and "BETA") installs them one
        after the other, "quit" quits. Options ("--name=value") are the application's and are
        passed over. Returns when the installs have ended or their waits have run out.
    */
    void handleArguments (const juce::StringArray& items);

    /** The pause between two looks at a command-line install; unless replaced it runs the
        message loop meanwhile, so the window shows the install's progress and a close is heard
        at once, and it ends early when the application was asked to quit. */
    std::function<void (int milliseconds)> pauseBetweenChecks;

    /** How often, and how far apart, a command-line install is looked at before the next. */
    static constexpr int installChecks = 60;
    static constexpr int installCheckIntervalMs = 1000;

    //==============================================================================
    // The steps before the framework's loop, which the application's constructor takes.

    /** What this process creates is never writable by others (pkexec passes on the user's umask). */
    static void restrictFileModes();

    /** Applies the options that choose whom this run installs for and where its folders and
        service are; returns why the manager stops instead, or nothing. */
    static juce::String applyCommandLineOptions();

    /** Makes and checks the data folders of the instance that works in this process; returns
        why they cannot be trusted, or nothing. */
    static juce::String prepareDataFolders();

private:
    enum class OneInstance
    {
        alone,     // holds the lock: the only one that works
        unsure,    // no safe folder for the lock: works, but leaves every leftover be
        elsewhere, // another instance works: this one is quitting
    };

    void buildWindowContent();
    bool decideStartMode();
    OneInstance takeOneInstance();
    static void recoverInterruptedWork();
    static void removeLeftovers();
    void startEngine (std::unique_ptr<JobBodies> jobBodies);
    static std::future<bool> startOnlineCheck();
    void showOnline (bool online);
    void askForManagerUpdate();
    void showFirstView();

    /** Hands this start's command line to a working instance; true when it took it and this
        instance is quitting. */
    static bool handOverToRunningInstance();

    void waitForInstall();

    /** The application was asked to quit: by a close of the window, the desktop or a word. */
    static bool quitRequested();

    std::unique_ptr<InstanceLock> instanceLock; // held by the one working instance
    std::unique_ptr<MainComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagerRun)
};
