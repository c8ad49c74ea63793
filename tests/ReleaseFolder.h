#pragma once

#include "installer/LocalPackages.h"
#include "tools/packager/ServicePublisher.h"
#include <juce_cryptography/juce_cryptography.h>

//==============================================================================
/**
    What a company hands to `mfm-package publish`, written by a test: the packages with their
    MD5SUMS, the release file and the change logs.

        ReleaseFolder release (root.getChildFile ("release"));
        release.add ("VPLR", "released", 57, someBytes);
        release.addChangeLog ("VPLR", "- revision: 57\nfix one\n");
        release.write();
        ServicePublisher::publish (release.options (serviceFolder, "https://host"));
*/
struct ReleaseFolder
{
    explicit ReleaseFolder (const juce::File& releaseFolder) : folder (releaseFolder) { packages.createDirectory(); }

    /** A product's package name, or the manager's .deb for "MFM". */
    static juce::String fileNameOf (const juce::String& product, int revision)
    {
        return product == ServicePublisher::managerCode
                   ? "mistfold-license-manager_2.0." + juce::String (revision) + "_amd64.deb"
                   : packageFileName (product, revision);
    }

    /** Puts the bytes among the packages (unless a file is given that is already there) and
        announces them; returns the package file. */
    juce::File add (const juce::String& product, const juce::String& channel, int revision,
                    const juce::MemoryBlock& bytes)
    {
        auto file = packages.getChildFile (fileNameOf (product, revision));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        announce (product, channel, revision, file.getFileName());
        return file;
    }

    juce::File add (const juce::String& product, const juce::String& channel, int revision)
    {
        const auto text = product + " r" + juce::String (revision);
        return add (product, channel, revision, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    void announce (const juce::String& product, const juce::String& channel, int revision, const juce::String& file)
    {
        lines.add (product + " " + channel + " " + juce::String (revision) + " " + file);
    }

    void addChangeLog (const juce::String& code, const juce::String& text)
    {
        changeLogs.createDirectory();
        changeLogs.getChildFile (code + ".txt").replaceWithText (text, false, false, "\n");
    }

    /** MD5SUMS of every package, as md5sum writes it, and the release file. */
    void write() const
    {
        writeDigests();
        writeReleaseFile();
    }

    void writeDigests() const
    {
        juce::String sums;

        for (const auto& entry : juce::RangedDirectoryIterator (packages, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName() != "MD5SUMS")
                sums << juce::MD5 (entry.getFile()).toHexString() << "  " << entry.getFile().getFileName() << "\n";

        packages.getChildFile ("MD5SUMS").replaceWithText (sums, false, false, "\n");
    }

    void writeReleaseFile() const
    {
        releaseFile.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
    }

    ServicePublisher::Options options (const juce::File& serviceFolder, const juce::String& baseUrl) const
    {
        ServicePublisher::Options o;
        o.serviceFolder = serviceFolder;
        o.baseUrl = baseUrl;
        o.releaseFile = releaseFile;
        o.packagesFolder = packages;
        o.changeLogsFolder = changeLogs.isDirectory() ? changeLogs : juce::File();
        return o;
    }

    juce::File folder;
    juce::File packages = folder.getChildFile ("packages");
    juce::File changeLogs = folder.getChildFile ("changelogs");
    juce::File releaseFile = folder.getChildFile ("release.txt");
    juce::StringArray lines;
};
