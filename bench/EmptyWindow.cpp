// An empty JUCE window of the manager's size, the idle baseline of the start-up benchmark:
// the CPU it uses at rest is the framework's and the display's, none of it the manager's.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr const char* title = "Empty JUCE window";

class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow() : juce::DocumentWindow (title, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false)
    {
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
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return title; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    void initialise (const juce::String&) override { window = std::make_unique<EmptyWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
