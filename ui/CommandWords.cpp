/*
 * Turns command-line items or dropped paths into a CommandWords: items starting with "--" are
 * dropped, ".dmg" names become files below the working folder, and product codes count only when
 * "install" is present. For example, "b a install beta" gives the installs in product-table order
 * and sets the beta flag, since every word comparison ignores letter case.
 */
#include "ui/CommandWords.h"

#include "service/CatalogueRecords.h"

CommandWords CommandWords::read (const juce::StringArray& items, const juce::File& workingFolder)
{
    juce::StringArray words;

    for (auto& item : items)
        if (! item.startsWith ("--"))
            words.add (item);

    CommandWords result;

    // getChildFile returns an absolute name unchanged, so only relative names are placed below the
    // working folder.
    for (auto& word : words)
        if (word.endsWithIgnoreCase (".dmg"))
            result.packages.add (workingFolder.getChildFile (word));

    if (words.contains ("install", true))
    {
        result.beta = words.contains ("BETA", true);

        // Table order, not the order of the words.
        for (int productId = 0; productId < ProductTable::numProducts; ++productId)
            if (words.contains (ProductTable::getRow (productId).code, true))
                result.installs.add (productId);
    }

    // Read whether or not "install" appears, so "quit" on its own still asks to quit.
    result.quit = words.contains ("quit", true);
    return result;
}
