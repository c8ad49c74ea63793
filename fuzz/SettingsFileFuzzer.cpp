// The settings file: it lies in the user's home, and the manager reads it as root.

#include "fuzz/FuzzInput.h"
#include "settings/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto values = Settings::parseFile (FuzzInput::bytes (data, size));

    // Whatever was read is written back by the next change of a setting; every value must
    // come back as it was.
    juce::MemoryOutputStream written;
    Settings::createFile (values)->writeTo (written);
    const auto reread = Settings::parseFile (written.getMemoryBlock());

    FuzzInput::require (reread.size() == values.size(), "a rewritten file keeps every key");

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys()[i];
        FuzzInput::require (key.isNotEmpty(), "no value without a name");
        FuzzInput::require (reread.getValue (key, "(missing)") == values.getAllValues()[i],
                            "a rewritten file keeps every value", key);
    }

    return 0;
}
