#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The header of the main window: the logo, which leads to the support page, the manager's
    revision under it, the "My Account" and "Settings" tabs, and the online badge with the label
    that says when the manager works offline.

    Its parts are children of the window's content, which hears their clicks; the header makes
    them, lays them out along the top and shows the chosen tab and the online state.
*/
class WindowHeader
{
public:
    /** Adds the parts to the content, hidden label first; their clicks go to the listener. */
    WindowHeader (juce::Component& content, juce::Button::Listener& listener);

    /** The parts a click can come from. */
    enum class Part
    {
        logo,
        accountTab,
        settingsTab,
        onlineBadge,
        none
    };

    /** Which part the button is; none for any other button. */
    Part partOf (const juce::Button* button) const noexcept;

    /** Lays the parts out along the top of a content of the given width; returns the y at which
        the header ends. */
    int layOut (int width);

    /** The x of the line that sets the online badge apart from the tabs. */
    int getBadgeSeparatorX() const;

    /** Marks the chosen tab: "Settings", or else "My Account". */
    void showTab (bool settings);

    /** Shows the online or the offline badge, and the label under it while offline. */
    void showOnline (bool online);

    /** Gives the still hidden label the text it shows once a check finds the manager offline. */
    void prepareOfflineLabel();

    //==============================================================================
    /** The manager's own revision, shown under the logo. */
    static constexpr const char* revisionText = "r399";

private:
    //==============================================================================
    std::unique_ptr<juce::Label> onlineLabel;
    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<juce::Label> revLabel;
    std::unique_ptr<juce::TextButton> accountButton;
    std::unique_ptr<juce::TextButton> settingsButton;
    std::unique_ptr<juce::ImageButton> onlineButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowHeader)
};
