// The command line: split into words, then read as packages to copy, products to install and
// a request to quit.

#include "app/CommandLine.h"
#include "fuzz/FuzzInput.h"
#include "service/CatalogueRecords.h"
#include "ui/CommandWords.h"

// Splits the text into words and checks that no word comes out empty.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    const auto tokens = tokeniseCommandLine (FuzzInput::text (data, size));

    for (auto& token : tokens)
        require (token.isNotEmpty(), "no empty word");

    const juce::File workingFolder ("/home/ann/Downloads");
    // Package paths are read against a fixed working folder, so the checks below do not depend on
    // where the fuzzer runs.
    const auto words = CommandWords::read (tokens, workingFolder);

    for (auto& package : words.packages)
        require (package.getFileName().endsWithIgnoreCase (".dmg"), "only disk images are copied",
                 package.getFullPathName());

    for (int i = 0; i < words.installs.size(); ++i)
    {
        require (ProductTable::find (words.installs[i]) != nullptr, "only products of the table are installed");
        // Strictly rising product ids prove both that no product appears twice and that installs
        // follow the table's order.
        require (i == 0 || words.installs[i - 1] < words.installs[i], "each product once, in table order");
    }

    // The word test ignores case, so "INSTALL" on the command line also allows installs.
    require (words.installs.isEmpty() || tokens.contains ("install", true), "nothing is installed without \"install\"");
    return 0;
}
