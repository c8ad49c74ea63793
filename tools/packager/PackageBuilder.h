#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

//==============================================================================
/** One item that a package installs: a file or folder of the volume's root folder. */
struct PackageItem
{
    PackageItem() = default;
    PackageItem (bool folder, const juce::String& itemName, const juce::String& bases, const juce::String& subPath = {},
                 bool coversHidden = false)
        : isFolder (folder), name (itemName), targetBase (bases), targetFolder (subPath),
          digestCoversHiddenFiles (coversHidden)
    {
    }

    bool isFolder = false;

    /** Name in the volume's root and at the destination. */
    juce::String name;

    /** Comma-separated target bases, such as "OSXVST,OSXVST3". */
    juce::String targetBase;

    /** Optional sub-path below the target base's folder. */
    juce::String targetFolder;

    /** A folder's digest normally covers what an install copies, which leaves hidden files
        out; set this to sign a digest over the hidden files as well. */
    bool digestCoversHiddenFiles = false;
};

/** Deliberately broken packages, for testing how the installer copes with them. */
enum class PackageFault
{
    none,
    wrongVolumeName,       ///< the volume is not named by the product code
    unparsableDescription, ///< the description is not well-formed XML
    wrongDigest,           ///< every hashkey signs a digest that does not match its item
    notADiskImage,         ///< the package file is plain text
    twinNames              ///< names that the volume keeps as one (in case or Unicode form) are let through
};

//==============================================================================
/**
    Builds a signed product package: a disk image whose volume, named by the product code,
    holds the items of a source folder and the description "package-r" + revision + ".xml"
    that lists them with their signed digests.
*/
class PackageBuilder
{
public:
    /** signingKey is the private half of the key pair whose public half the manager checks with. */
    PackageBuilder (const juce::String& productCode, int revision, const juce::RSAKey& signingKey);

    void addItem (const PackageItem& item);
    void setFault (PackageFault newFault) { fault = newFault; }

    /** Replaces the generated description with the given text, for descriptions that the
        item list cannot express. */
    void setDescriptionText (const juce::String& text) { customDescription = text; }

    /** The description of the items as they lie in the source folder. */
    juce::String createDescription (const juce::File& sourceFolder) const;

    /** Builds the package file; fails when a tool fails or an item is missing. */
    juce::Result build (const juce::File& sourceFolder, const juce::File& packageFile) const;

    //==============================================================================
    /** "package-r" + revision + ".xml". */
    static juce::String descriptionFileName (int revision);

    /** A hashkey: the digest text deflated, transformed with the private key, in Base64. */
    static juce::String signDigest (const juce::String& digestText, const juce::RSAKey& privateKey);

    /** Makes an ISO 9660 image with Rock Ridge and an HFS+ partition beside it. */
    static juce::Result buildHybridImage (const juce::File& volumeFolder, const juce::Array<juce::File>& extraRootFiles,
                                          const juce::String& volumeName, const juce::File& isoFile);

    /** Reads a key file: the line that starts with "private:" holds the signing key. */
    static juce::RSAKey readSigningKey (const juce::File& keyFile);

private:
    juce::String productCode;
    int revision;
    juce::RSAKey signingKey;
    juce::Array<PackageItem> items;
    PackageFault fault = PackageFault::none;
    juce::String customDescription;
};
