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

    // What the install transaction makes of each entry before it touches the disk: a name and
    // a sub-folder, normalised, place the item inside its plug-in folder.
    const juce::File base ("/usr/local/lib/vst3");

    for (auto& entry : description.entries)
    {
        require (! entry.targetBases.isEmpty(), "every entry names at least one (maybe empty) target base");

        const auto digest = decodeHashKey (entry.hashKey);
        require (digest.length() <= 32 && digest.containsOnly ("0123456789abcdef"), "a hashkey yields digest text",
                 digest);

        const auto name = PathSafety::normaliseRelativePath (entry.name);
        const auto subFolder = PathSafety::normaliseRelativePath (entry.targetFolder);

        for (auto& path : { name, subFolder })
            require (path.isEmpty()
                         || (! path.startsWithChar ('/') && ! (path + "/").startsWith ("../")
                             && ! path.contains ("/../") && ! path.endsWith ("/..")),
                     "a normalised path never climbs", path);

        if (name.isEmpty() || name == "." || subFolder.isEmpty())
            continue;

        const auto parent = subFolder == "." ? base : PathSafety::below (base, subFolder);
        const auto destination = PathSafety::below (parent, name);
        require (destination.isAChildOf (base), "a normalised name stays inside its plug-in folder",
                 entry.targetFolder + " | " + entry.name + " -> " + destination.getFullPathName());
    }

    return 0;
}
