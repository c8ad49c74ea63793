#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Digests of installed items and the signed digests that packages carry. A digest text
    is an MD5 digest as 32 lower-case hexadecimal digits. */

/** The public key that package descriptions are signed for, in juce::RSAKey text form. */
juce::String packageVerificationKey();

/** The digest text of a file's content; 32 "0" digits for a missing or unreadable file. */
juce::String fileDigest (const juce::File& file);

/** A folder's digest: the MD5 of the concatenated raw MD5s of every file inside it (hidden
    ones included), in the ascending order of their full paths; with that buffer's size. */
struct FolderDigest
{
    juce::String digest;
    juce::int64 byteCount = 0;
};

FolderDigest folderDigest (const juce::File& folder);

/** The digest text a description's hashkey carries, or an empty string. */
juce::String decodeHashKey (const juce::String& hashKey);

/** True when computed equals expected, or when removing every occurrence of expected from
    computed leaves only "0" digits (an expected text may lack leading zeros). */
bool digestAccepted (const juce::String& computed, const juce::String& expected);
