#pragma once

#include "service/JobContext.h"

//==============================================================================
/**
    Removes what the product's installation record lists, then the record.

    Every listed item is first renamed aside into a hidden staging folder in its root, through
    handles that follow no link; only then is the record removed, and the items after it. A
    cancel (or a crash, see the transaction journal) before that point puts everything back.

    With notify (the uninstall job) progress is reported and the engine's exit request stops
    the removal, leaving the record for a later uninstall. Without it (the roll-back of a
    failed install) nothing is reported and the removal always runs to its end, since a
    half roll-back would leave stray files behind.

    Only a path strictly inside its recorded root folder is removed, and only when that root is
    a configured plug-in folder that passes the folder check or the machine-wide data folder,
    the path is none of the manager's own files and no other product's record lists it.
    Anything else is skipped and named in the message. Items that are still there afterwards stay in
    a rewritten machine-wide record.
*/
void uninstallProduct (JobContext& job, int productId, juce::String& message, bool notify);
