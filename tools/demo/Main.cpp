// mfm-demo-setup: writes the demo's sample catalogue for the stand-in service and points the
// demo's format folders into the demo folder. scripts/start.sh runs it before every start.

#include "tools/demo/DemoCatalogue.h"

#include <iostream>

namespace
{
// The usage names the options, while main reads each argument as one NAME=VALUE item, with
// --offer-update standing alone.
constexpr const char* usage = "usage: mfm-demo-setup --catalogue DIR --system-root DIR [--offer-update]";

// Reports to standard error with the tool's name in front; exit status 2 serves both a bad command
// line and a failed catalogue.
int fail (const juce::String& message)
{
    std::cerr << "mfm-demo-setup: " << message << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File catalogue, systemRoot;
    bool offerUpdate = false;

    // Relative values are resolved against the working directory, and a repeated option keeps its
    // last value.
    for (int i = 1; i < argc; ++i)
    {
        juce::String item (juce::CharPointer_UTF8 (argv[i]));
        auto name = item.upToFirstOccurrenceOf ("=", false, false);
        auto value = item.fromFirstOccurrenceOf ("=", false, false);

        if (name == "--offer-update" && ! item.containsChar ('='))
            offerUpdate = true;
        else if (name == "--catalogue" && value.isNotEmpty())
            catalogue = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (name == "--system-root" && value.isNotEmpty())
            systemRoot = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return fail (usage);
    }

    // Both folders are needed; a default juce::File means the option was never given.
    if (catalogue == juce::File() || systemRoot == juce::File())
        return fail (usage);

    // The catalogue is written first; when it fails, the system root is left untouched.
    if (auto error = DemoCatalogue::writeCatalogue (catalogue, offerUpdate); error.isNotEmpty())
        return fail (error);

    for (auto& line : DemoCatalogue::prepareSystemRoot (systemRoot))
        std::cout << "    " << line << "\n";

    return 0;
}
