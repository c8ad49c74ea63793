#pragma once

#include "platform/FolderHandle.h"

//==============================================================================
/** Digests of installed items and the signed digests that packages carry. A digest text
    is an MD5 digest as 32 lower-case hexadecimal digits. */

/** The public key that package descriptions are signed for, in juce::RSAKey text form. */
juce::String packageVerificationKey();

/** The digest text of a file's content; 32 "0" digits for a missing or unreadable file, and
    when the thread was asked to stop (Descriptors::stopRequested) before the end: a caller
    that may be stopped looks at that before judging the digest. The same for folders. */
juce::String fileDigest (const juce::File& file);

/** The same for a file in a folder held by its handle; a link there is not followed. */
juce::String fileDigest (const FolderHandle& folder, const juce::String& name);

/** A folder's digest: the MD5 of the concatenated raw MD5s of every file inside it (hidden
    ones included unless asked otherwise), in the ascending order of their full paths as a
    recursive listing that follows links shows them; with that buffer's size.

    Links inside the folder are followed as such a listing follows them, so a link to a file
    counts with its target's content and a link to a folder with the files below it (a link
    back to a folder above it is not entered again). A link that leads out of the folder, by
    an absolute target or by too many "..", makes the digest unusable: linkOutside then names it. */
struct FolderDigest
{
    juce::String digest;
    juce::int64 byteCount = 0;
    juce::String linkOutside;
};

FolderDigest folderDigest (const juce::File& folder, bool includeHiddenFiles = true);

/** The same for a folder in a folder held by its handle, reached without following a link. */
FolderDigest folderDigest (const FolderHandle& parent, const juce::String& name, bool includeHiddenFiles = true);

/** The digest text a description's hashkey carries, or an empty string for anything that
    is not a well-formed hashkey signed with packageVerificationKey(). */
juce::String decodeHashKey (const juce::String& hashKey);

/** The last step of decoding a hashkey: the digest text that the value recovered with the
    key holds as a raw deflate stream of which every byte is part, inflating to at most 64
    bytes; an empty string for anything else. */
juce::String digestTextOfSignedValue (const juce::MemoryBlock& value);

/** True when computed equals expected, or when removing every occurrence of expected from
    computed leaves only "0" digits (an expected text may lack leading zeros). An empty or
    all-zero text on either side is never accepted: it stands for a missing file. */
bool digestAccepted (const juce::String& computed, const juce::String& expected);
