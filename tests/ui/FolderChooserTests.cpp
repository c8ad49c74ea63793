#include "tests/TemporaryRoot.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/SettingsComponent.h"

#include <cstdlib>

namespace
{
/** While the message loop runs, waits for a modal file chooser of the framework's own and
    clicks its "Open" button, as a person would. */
class OwnChooserAnswerer : private juce::Timer
{
public:
    OwnChooserAnswerer() { startTimer (50); }

    bool sawOwnChooser = false;

private:
    void timerCallback() override
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());

        if (box == nullptr)
            return;

        for (auto* button : findButtons (*box))
        {
            if (button->getButtonText() == "Open" && button->isEnabled())
            {
                sawOwnChooser = true;
                stopTimer();
                button->triggerClick();
                return;
            }
        }
    }

    static juce::Array<juce::TextButton*> findButtons (juce::Component& parent)
    {
        juce::Array<juce::TextButton*> buttons;

        for (auto* c : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (c))
                buttons.add (button);

            buttons.addArray (findButtons (*c));
        }

        return buttons;
    }
};
} // namespace

// The package only recommends zenity: without it (nor kdialog) on the PATH, the settings'
// folder chooser is the framework's own window, and what is chosen there is the answer.
TEST_F (LookAndFeelTest, WithoutTheDesktopsChooserTheFolderChooserIsTheProgramsOwn)
{
    TemporaryRoot root;
    const auto tools = root.getFolder().getChildFile ("bin");
    const auto start = root.getFolder().getChildFile ("Plug-Ins");
    tools.createDirectory();
    start.createDirectory();
    // The framework asks `which` for the desktop's choosers; it finds neither.
    ASSERT_TRUE (juce::File ("/usr/bin/which").createSymbolicLink (tools.getChildFile ("which"), true));

    const juce::String path = std::getenv ("PATH");
    ::setenv ("PATH", tools.getFullPathName().toRawUTF8(), 1);

    SettingsComponent settings;
    OwnChooserAnswerer answerer;
    const auto chosen = settings.chooseFolder (start);

    ::setenv ("PATH", path.toRawUTF8(), 1);
    EXPECT_TRUE (answerer.sawOwnChooser);
    EXPECT_EQ (chosen, start);
}
