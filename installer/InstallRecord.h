#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The machine-wide record of a product, the only place records are written. */
juce::File machineInstallRecord (int productId);

/** The product's record: the machine-wide one when it exists, else the user's own; an
    invalid file when neither exists. */
juce::File installRecordPath (int productId);

/** The revision the product's record names; 0 when there is no readable record. */
int readInstalledRevision (int productId);
