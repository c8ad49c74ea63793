#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/CommandLine.h"
#include "app/ManagerRun.h"
#include "core/AppLogger.h"
#include "core/ProductInfo.h"

class MainComponent;

//==============================================================================
/**
    The application object: opens the log, creates the main window, hands command lines
    to the main component and shuts down in order.
*/
class MistFoldManagerApplication : public juce::JUCEApplication
{
public:
    MistFoldManagerApplication();
    ~MistFoldManagerApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override { return ProductInfo::applicationName; }
    const juce::String getApplicationVersion() override { return ProductInfo::applicationVersion; }
    // One working instance is kept by InstanceLock; the framework's own check reaches no other
    // process on this system.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** Writes the five lines that open every run's log: version, system, word size and languages. */
    void writeStartupLines();

    /** The option that moves every file-system location below one folder, for tests and demos. */
    static constexpr const char* systemRootOption = ProgramOptions::systemRootOption;

    /** How a run ends when there is no display to show the window on: it says so on standard
        error before it touches anything. */
    static constexpr int noDisplayStatus = 1;

    /** Why the manager stops instead of starting (its own folders as they are, an option it
        does not take); empty when it starts. Such a run ends with cannotStartStatus. */
    const juce::String& getStartProblem() const noexcept { return startProblem; }
    static constexpr int cannotStartStatus = 1;

    /** Tells the user why the manager stops instead of starting: a native message box (and a
        line on standard error) unless replaced. */
    std::function<void (const juce::String& message)> showStopMessage;

    //==============================================================================
    /** The main window; it owns the MainComponent as its content. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        /** Runs the start-up and shows its content. */
        explicit MainWindow (const juce::String& name);

        /** The content leaves the window before the run ends. */
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** The window's content. */
        MainComponent* getMainComponent() const noexcept;

        /** The run the window shows. */
        ManagerRun& getRun() const noexcept { return *run; }

        static constexpr int maximumHeight = 2000;

        /** The sizes of the icon that window lists and task bars are given to choose from. */
        static constexpr int iconSizes[] = { 16, 24, 32, 48, 64, 128 };

    private:
        /** Gives the window its name in UTF-8 and the program's icon on the display. */
        void showIdentityInWindowLists();

        std::unique_ptr<ManagerRun> run;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    /** The main window, while there is one. */
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    juce::String displayProblem, startProblem;
    std::unique_ptr<AppLogger> log;
    std::unique_ptr<MainWindow> mainWindow;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MistFoldManagerApplication)
};
