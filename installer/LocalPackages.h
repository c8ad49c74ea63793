#pragma once

#include "service/JobContext.h"

//==============================================================================
/** The file name of a product's package at a revision, e.g. "ABCD-package-r57.dmg". */
juce::String packageFileName (int productId, int revision);

/** The same name for a product's code. */
juce::String packageFileName (const juce::String& productCode, int revision);

/** The packages folder of the settings (the default one when the setting is empty), as
    PackagesFolder resolves it; an invalid File when the folder check refuses it. */
juce::File packagesFolder();

/**
    The best package of a product already in the packages folder or its subfolders, and its
    revision; an empty path and revision 0 when there is none.

    The beta mode takes the newest package. The release mode takes the package of exactly
    the released revision the service names, or the newest when the service names none.
*/
juce::String findLocalPackage (JobContext& job, int productId, bool beta, int& revision);

/** Copies a disk image into the packages folder under its own name, replacing a package of
    that name, and returns the copy, a file of the process's user (root's own for all users).
    The image is read with the rights of the user who named or dropped it, never root's:
    nothing happens when that user may not read it, when it is missing, when it already is
    that package or when the folder check refuses the packages folder (an invalid File is
    returned).
*/
juce::File copyIntoPackagesFolder (const juce::File& source);
