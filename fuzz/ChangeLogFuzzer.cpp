// The change-log answer of the company's web site: plain text from the network.

#include "fuzz/FuzzInput.h"
#include "service/ChangeLog.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    for (auto& entry : parseChangeLog (FuzzInput::text (data, size)))
    {
        require (juce::StringArray { "fix", "new", "change", "remove" }.contains (entry.kind),
                 "every entry is of one of the four kinds", entry.kind);
        require (entry.text == entry.text.trim() && entry.date == entry.date.trim()
                     && entry.operatingSystem == entry.operatingSystem.trim(),
                 "texts come without surrounding blanks");
    }

    return 0;
}
