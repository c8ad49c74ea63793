#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Puts a component on the desktop (the Xvfb display) for as long as it lives and drives it
    the way a person would: mouse clicks and key presses go through the window's peer.
*/
class OnScreen
{
public:
    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    /** A left click at a point of the component. */
    void click (juce::Point<int> position)
    {
        auto* peer = component.getPeer();
        const auto at = position.toFloat();
        auto time = juce::Time::currentTimeMillis();

        peer->handleMouseEvent (mouse, at, {}, pressure, orientation, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, pressure, orientation, ++time);
        peer->handleMouseEvent (mouse, at, {}, pressure, orientation, ++time);
    }

    /** A left click in the middle of a child, wherever it lies inside the component. */
    void click (juce::Component& child)
    {
        click (component.getLocalPoint (&child, child.getLocalBounds().getCentre()));
    }

    /** A key press delivered to the focused component, as the window delivers it. */
    bool press (const juce::KeyPress& key) { return component.getPeer()->handleKeyPress (key); }

private:
    static constexpr auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    static constexpr auto pressure = juce::MouseInputSource::defaultPressure;
    static constexpr auto orientation = juce::MouseInputSource::defaultOrientation;

    juce::Component& component;
};
