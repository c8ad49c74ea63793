#pragma once

#include "service/CatalogueRecords.h"

#include <vector>

//==============================================================================
/** The benchmarks' catalogue: every product released at revision 10 + its index and, when
    asked, a beta at 20 + its index; the products that have a change log get this one. */
struct BenchRelease
{
    juce::String code;
    bool beta = false;
    int revision = 0;
};

inline std::vector<BenchRelease> benchReleases (bool withBetas)
{
    std::vector<BenchRelease> releases;

    for (int i = 0; i < ProductTable::numProducts; ++i)
    {
        releases.push_back ({ ProductTable::getRow (i).code, false, 10 + i });

        if (withBetas)
            releases.push_back ({ ProductTable::getRow (i).code, true, 20 + i });
    }

    return releases;
}

inline const char* const benchChangeLog = "- revision: 3\n- operating system: LINUX\nfix one\nnew two\n";

/** The catalogue as the stand-in service reads it, in the folder, with a small file for each
    product. Returns the folder. */
inline juce::File makeBenchCatalogue (const juce::File& folder, bool withBetas)
{
    auto write = [&folder] (const juce::String& path, const juce::String& text)
    {
        auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    };

    juce::String revisions;

    for (auto& r : benchReleases (withBetas))
    {
        write ("files/" + r.code + ".dmg", r.code);
        revisions << "LINUX-" << r.code << (r.beta ? "-BETA " : " ") << r.revision << " " << r.code << ".dmg\n";
    }

    for (int i = 0; i < ProductTable::numProducts; ++i)
        if (ProductTable::getRow (i).hasChangeLog)
            write ("changelogs/" + juce::String (ProductTable::getRow (i).code) + ".txt", benchChangeLog);

    write ("revisions.txt", revisions);
    return folder;
}
