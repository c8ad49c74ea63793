// An empty JUCE window of the manager's size, the idle baseline of the start-up benchmark:
// the CPU it uses at rest is the framework's and the display's, none of it the manager's.
// With "--timer-and-tooltips" it also runs what the manager's window runs at rest besides its
// content: a 33 ms timer that does nothing and the framework's tooltip window, which asks the
// display for the pointer's position several times a second.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr const char* title = "Empty JUCE window";

class IdleTimer : public juce::Timer
{
public:
    void timerCallback() override {}
};

class EmptyWindow : public juce::DocumentWindow
{
public:
    explicit EmptyWindow (bool timerAndTooltips)
        : juce::DocumentWindow (title, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false)
    {
        if (timerAndTooltips)
        {
            tooltips = std::make_unique<juce::TooltipWindow>();
            timer.startTimer (33);
        }

        // As the manager's window: the native title bar and a content of 600 by 700.
        setUsingNativeTitleBar (true);
        auto content = std::make_unique<juce::Component>();
        content->setSize (600, 700);
        setContentOwned (content.release(), true);
        centreWithSize (getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }

private:
    std::unique_ptr<juce::TooltipWindow> tooltips;
    IdleTimer timer;
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return title; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    void initialise (const juce::String& commandLine) override
    {
        window = std::make_unique<EmptyWindow> (commandLine.contains ("--timer-and-tooltips"));
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
