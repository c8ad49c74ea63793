// The command line: the program's arguments (here the input's zero-separated pieces), made
// absolute, and the framework's one-line command line, split into words; both read as packages
// to copy, products to install and a request to quit.

#include "app/CommandLine.h"
#include "fuzz/FuzzInput.h"
#include "service/CatalogueRecords.h"
#include "ui/CommandWords.h"

namespace
{
const juce::File workingFolder ("/home/ann/Downloads");

void requireSoundWords (const juce::StringArray& items)
{
    using FuzzInput::require;

    const auto words = CommandWords::read (items, workingFolder);

    for (auto& package : words.packages)
        require (package.getFileName().endsWithIgnoreCase (".dmg"), "only disk images are copied",
                 package.getFullPathName());

    for (int i = 0; i < words.installs.size(); ++i)
    {
        require (ProductTable::find (words.installs[i]) != nullptr, "only products of the table are installed");
        require (i == 0 || words.installs[i - 1] < words.installs[i], "each product once, in table order");
    }

    require (words.installs.isEmpty() || items.contains ("install", true), "nothing is installed without \"install\"");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray arguments;

    for (size_t start = 0, i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            arguments.add (FuzzInput::text (data + start, i - start));
            start = i + 1;
        }
    }

    juce::ignoreUnused (ProgramOptions::read (arguments));
    const auto absolute = withAbsolutePaths (arguments, workingFolder);
    FuzzInput::require (absolute.size() == arguments.size(), "every argument is kept");
    requireSoundWords (absolute);

    const auto tokens = tokeniseCommandLine (FuzzInput::text (data, size));

    for (auto& token : tokens)
        FuzzInput::require (token.isNotEmpty(), "no empty word");

    requireSoundWords (tokens);
    return 0;
}
