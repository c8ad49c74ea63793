#pragma once

#include "installer/InstallJournal.h"
#include "installer/PackageDescription.h"
#include "service/JobContext.h"

//==============================================================================
/**
    One install of a product: choose and fetch the package, unpack its volume, copy and
    verify every described item into the enabled plug-in folders, record what was installed,
    and roll everything back when anything failed or the user cancelled.

    Runs on the engine's worker; every item copied is added to the product's journal before
    the next step, so the roll-back always knows what to remove.
*/
class InstallTransaction
{
public:
    /** Texts the transaction leaves in the message. */
    static constexpr const char* noPackageText = "Installation failed! No newer version package found.";
    static constexpr const char* notLoadableText =
        "Installation failed! (4) rolling it back. Could not load package file\n";
    static constexpr const char* malformedText = "Installation failed! (2) rolling it back. Package malformed";
    static constexpr const char* rolledBackPrefix = "Installation failed! (1) rolling it back.\n";
    static constexpr const char* cancelledText = "The installation was cancelled.";

    InstallTransaction (JobContext& job, InstallJournal& journal, int productId, bool beta, juce::String& message);

    /** Runs every step; returns true when the product is installed. Reports progress 1 at its end. */
    bool run();

private:
    //==============================================================================
    struct Package
    {
        juce::String path;
        int revision = 0;
    };

    Package downloadNewerPackage();
    Package choosePackage (const Package& downloaded);
    bool mountPackage (const Package& package);
    void readTargetFolders();
    void installEntries (const PackageDescription& description);
    void installEntry (const PackageEntry& entry);
    struct EntryPaths
    {
        bool usable = false;
        juce::File parent, destination, source;
    };

    /** Where an entry goes below a base and where it comes from; refused (and named in the
        message) when its paths leave their folders, cannot be used on this system or would
        replace the manager's own data. */
    EntryPaths placeEntry (const PackageEntry& entry, const juce::File& base);
    void installFolder (const juce::String& expected, const juce::File& base, const juce::File& parent,
                        const juce::File& destination, const juce::File& source);
    void installFile (const juce::String& expected, const juce::File& base, const juce::File& parent,
                      const juce::File& destination, const juce::File& source);
    bool recordInstallation (int revision);
    void rollBack();
    void detach();
    bool finish (bool succeeded);
    void reportProgress (float progress);

    //==============================================================================
    JobContext& job;
    InstallJournal& journal;
    const int productId;
    const bool beta;
    juce::String& message;

    int installedRevision = 0;
    juce::File volume, mountPoint;
    std::map<juce::String, juce::String> targetFolders; // token -> folder of an enabled format
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (InstallTransaction)
};

/** Installs the product's newest package the user may have; the install job's body. */
bool installProduct (JobContext& job, InstallJournal& journal, int productId, bool beta, juce::String& message);
