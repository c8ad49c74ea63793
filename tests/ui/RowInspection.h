#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Finds a product row's children by their component names, as a person reads the row. */
namespace RowInspection
{
/** The child with the name; occurrence counts children that share a name, in child order. */
template <typename ComponentType>
ComponentType& child (juce::Component& parent, const juce::String& name, int occurrence = 0)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name && occurrence-- == 0)
            if (auto* typed = dynamic_cast<ComponentType*> (c))
                return *typed;

    throw std::runtime_error ("no child named " + name.toStdString());
}

inline juce::Button& button (juce::Component& row, const juce::String& name)
{
    return child<juce::Button> (row, name);
}

inline juce::Label& label (juce::Component& row, const juce::String& name, int occurrence = 0)
{
    return child<juce::Label> (row, name, occurrence);
}

/** The names of the children that come and go with the product's state, those now visible. */
inline juce::String visibleOptionalChildren (juce::Component& row)
{
    static const juce::StringArray optional { "manualButton",   "changelogButton", "installButton", "uninstallButton",
                                              "noPackageLabel", "betaButton",      "updateButton" };
    juce::StringArray shown;

    for (auto* c : row.getChildren())
        if (optional.contains (c->getName()) && c->isVisible())
            shown.add (c->getName());

    return shown.joinIntoString (" ");
}
} // namespace RowInspection
