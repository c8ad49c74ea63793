// The installation record: XML that the manager wrote, or that a user wrote into their own data
// folder, read as root to learn the installed revision and what an uninstall removes.

#include "fuzz/FuzzInput.h"
#include "installer/InstallRecord.h"
#include "installer/PathSafety.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    juce::String parseError;
    const auto record = parseInstallRecord (FuzzInput::bytes (data, size), parseError);
    require ((record != nullptr) == parseError.isEmpty(), "a record is read, or says why not", parseError);

    if (record == nullptr)
        return 0;

    juce::ignoreUnused (recordedRevision (*record));

    // What the uninstall checks before it removes anything: a path that counts as plain and
    // absolute is the path the file system sees, without a component that climbs.
    for (auto* item : record->getChildIterator())
    {
        for (auto* attribute : { "root", "filePath" })
        {
            const auto path = item->getStringAttribute (attribute);

            if (! PathSafety::isPlainAbsolutePath (path))
                continue;

            const auto seen = juce::File (path).getFullPathName();
            require (seen.startsWithChar ('/') && ! seen.contains ("/../") && ! seen.endsWith ("/..")
                         && ! seen.contains ("/./"),
                     "a plain absolute path is used as written", path + " -> " + seen);
        }
    }

    return 0;
}
