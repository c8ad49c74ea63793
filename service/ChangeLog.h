#pragma once

#include "service/JobContext.h"

//==============================================================================
/** Reads a change-log text into entries, in the order of their lines. */
juce::Array<ChangeLogEntry> parseChangeLog (const juce::String& text);

/**
    A product's recent changes, from the engine's cache while it is fresh, else from the
    company's web site. Offline, or for a product without a change log, it is empty and
    nothing is asked. Runs on the worker.
*/
juce::Array<ChangeLogEntry> fetchChangeLog (JobContext& job, int productId);
