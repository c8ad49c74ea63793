#pragma once

#include "service/CatalogueRecords.h"

//==============================================================================
/** A stand-in catalogue in the folder: every product released at revision 10 + its index
    (and, when asked, a beta at 20 + its index), a small file for each, and the change logs of
    the products that have one. Returns the folder. */
inline juce::File makeBenchCatalogue (const juce::File& folder, bool withBetas)
{
    auto write = [&folder] (const juce::String& path, const juce::String& text)
    {
        auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    };

    juce::String revisions;

    for (int i = 0; i < ProductTable::numProducts; ++i)
    {
        auto code = juce::String (ProductTable::getRow (i).code);
        write ("files/" + code + ".dmg", code);
        revisions << "LINUX-" << code << " " << (10 + i) << " " << code << ".dmg\n";

        if (withBetas)
            revisions << "LINUX-" << code << "-BETA " << (20 + i) << " " << code << ".dmg\n";

        if (ProductTable::getRow (i).hasChangeLog)
            write ("changelogs/" + code + ".txt", "- revision: 3\n- operating system: LINUX\nfix one\nnew two\n");
    }

    write ("revisions.txt", revisions);
    return folder;
}
