#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <utility>

//==============================================================================
/**
    How names of a package's items compare on its volume. The volume is HFS+, which keeps names
    decomposed and ignores case: "Café" written precomposed comes back decomposed, and "Foo"
    beside "foo" cannot exist (the unpacker renames one of them).
*/
namespace ItemNames
{
/** The name in Unicode's composed form (NFC). */
juce::String composed (const juce::String& name);

/** The composed name with its case folded: equal for two names one volume cannot hold apart. */
juce::String folded (const juce::String& name);

/** Two names that differ as text but are one name on the volume. */
using Twins = std::optional<std::pair<juce::String, juce::String>>;

/** The first two of the names that differ as text but are one name on the volume (equal
    composed, or equal ignoring case); nothing when every name is its own. */
Twins findTwins (const juce::StringArray& names);

/** A folder's children by the name the volume sees (folded): made once per folder, so that
    finding many names in one folder costs one pass over it and not one per name. */
using FolderIndex = std::map<juce::String, juce::StringArray>;
FolderIndex indexOf (const juce::StringArray& children);

/** The child of a folder that is the name given in another form (equal composed), for a name
    the folder does not hold as it is written; empty when none is. When two children are that
    name on the volume, neither is taken: both go to twins. */
juce::String findChild (const FolderIndex& children, const juce::String& name, Twins& twins);
} // namespace ItemNames
