// The package description: an unsigned XML file in a package volume, read as root.

#include "fuzz/FuzzInput.h"
#include "installer/PackageDescription.h"
#include "installer/PackageDigests.h"
#include "installer/PathSafety.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    const auto description = PackageDescription::parse (FuzzInput::bytes (data, size));

    require (description.parsed == description.parseError.isEmpty(), "a description is read, or says why not",
             description.parseError);
    require (description.isPackage || description.entries.isEmpty(), "only a Package has entries");

    // What the install transaction makes of each entry before it touches the disk: names that
    // count as plain keep the destination inside its plug-in folder.
    const juce::String base ("/usr/local/lib/vst3");

    for (auto& entry : description.entries)
    {
        require (! entry.targetBases.isEmpty(), "every entry names at least one (maybe empty) target base");

        const auto digest = decodeHashKey (entry.hashKey);
        require (digest.length() <= 32 && digest.containsOnly ("0123456789abcdef"), "a hashkey yields digest text",
                 digest);

        const bool plain = PathSafety::isPlainRelativePath (entry.name)
                           && (entry.targetFolder.isEmpty() || PathSafety::isPlainRelativePath (entry.targetFolder));

        if (plain)
        {
            const auto parent = entry.targetFolder.isEmpty() ? base : base + "/" + entry.targetFolder;
            const juce::File destination (parent + "/" + entry.name);
            require (destination.isAChildOf (juce::File (base)), "a plain name stays inside its plug-in folder",
                     destination.getFullPathName());
        }
    }

    return 0;
}
