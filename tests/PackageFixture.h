#pragma once

#include <stdexcept>

#include <juce_core/juce_core.h>

#include "installer/LocalPackages.h"
#include "installer/PathSafety.h"
#include "tools/packager/PackageBuilder.h"

#include <sys/stat.h>
#include <vector>

//==============================================================================
/**
    Builds a signed package for tests in one call: the source items are written from a
    table into a folder, and the package file is made beside them.

        auto package = PackageFixture::build (folder, "ABCD", 57,
                                              { { "Synth.vst3/Contents/binary", "payload", true },
                                                { "Synth.vst3/Contents/link", "", false, "binary" } },
                                              { { true, "Synth.vst3", "OSXVST3" } });
*/
struct PackageFixture
{
    /** One entry of the source tree: a file with content, or a link when linkTarget is set. */
    struct SourceEntry
    {
        SourceEntry (const juce::String& entryPath, const juce::String& entryContent, bool isExecutable = false,
                     const juce::String& target = {})
            : path (entryPath), content (entryContent), executable (isExecutable), linkTarget (target)
        {
        }

        juce::String path;
        juce::String content;
        bool executable = false;
        juce::String linkTarget;
    };

    /** The private key the tests and demos sign with (its public half is compiled in). */
    static juce::RSAKey signingKey()
    {
        return PackageBuilder::readSigningKey (juce::File (MFM_TEST_DATA_DIR).getChildFile ("package-signing-key.txt"));
    }

    /** Writes the entries below sourceFolder. */
    static void writeSource (const juce::File& sourceFolder, const std::vector<SourceEntry>& entries)
    {
        for (auto& e : entries)
        {
            auto file = PathSafety::below (sourceFolder, e.path);
            file.getParentDirectory().createDirectory();

            if (e.linkTarget.isNotEmpty())
            {
                if (symlink (e.linkTarget.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
                    throw std::runtime_error ("cannot make the link " + file.getFullPathName().toStdString());

                continue;
            }

            file.replaceWithText (e.content);

            if (e.executable)
                chmod (file.getFullPathName().toRawUTF8(), 0755);
        }
    }

    /** Makes folder/source from the table and folder/CODE-package-rN.dmg from it, signed with
        the key; returns the package file, or an invalid File when the build failed. */
    static juce::File build (const juce::File& folder, const juce::String& productCode, int revision,
                             const std::vector<SourceEntry>& sourceEntries, const std::vector<PackageItem>& items,
                             PackageFault fault = PackageFault::none, const juce::RSAKey& key = signingKey())
    {
        const auto source = folder.getChildFile ("source");
        writeSource (source, sourceEntries);

        PackageBuilder builder (productCode, revision, key);
        builder.setFault (fault);

        for (auto& item : items)
            builder.addItem (item);

        const auto package = folder.getChildFile (packageFileName (productCode, revision));
        const auto result = builder.build (source, package);

        if (result.failed())
            std::cerr << "the package builder failed: " << result.getErrorMessage() << std::endl;

        return result.wasOk() ? package : juce::File();
    }
};
