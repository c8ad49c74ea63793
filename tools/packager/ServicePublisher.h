#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Publishes a release as the folder tree that a static web server (service/nginx/) serves
    as the company's service: one answer file per request code, one change log per product
    and the packages themselves.

    The service folder holds "trees/" and the link "current" to the tree being served. A
    publish checks everything first, writes a complete new tree beside the old one, and only
    then points "current" at it with one rename, so a client never sees an answer whose
    package is not there yet. A failed publish leaves the served tree as it was.

    Inputs (see tools/packager/README.md):
      - the release file: lines "PRODUCT CHANNEL REVISION FILE", PRODUCT a code of A-Z, 0-9
        and "-" ("MFM" for the manager itself), CHANNEL "released" or "beta";
      - the packages folder: the files the release names and "MD5SUMS" (md5sum's output),
        the digests they had when they were built;
      - optionally a folder of change logs, "CODE.txt" in the format the manager reads.
*/
class ServicePublisher
{
public:
    struct Options
    {
        juce::File serviceFolder;
        juce::String baseUrl; // where the service folder's "current" tree is served, https only
        juce::File releaseFile;
        juce::File packagesFolder;
        juce::File changeLogsFolder; // may be left unset: no change logs
        int treesKept = 3;           // the served tree and the ones before it, for a roll-back
    };

    /** What a publish did. */
    struct Summary
    {
        juce::File tree;
        int answers = 0, changeLogs = 0, packages = 0, carried = 0;
    };

    /** Publishes the release; on failure the error names what was refused and the service
        folder serves what it served before. */
    static juce::Result publish (const Options& options, Summary* summary = nullptr);

    //==============================================================================
    /** The name of the link to the served tree, and of the folder of trees. */
    static constexpr const char* currentLink = "current";
    static constexpr const char* treesFolder = "trees";

    /** Inside a tree: answers by request code, change logs by product code, the packages,
        and the release as published ("REQUEST-CODE REVISION FILE MD5" lines). */
    static constexpr const char* answersInTree = "revisions";
    static constexpr const char* changeLogsInTree = "changelogs";
    static constexpr const char* packagesInTree = "files";
    static constexpr const char* publishedRelease = "release.txt";

    /** The product code that names the manager itself. */
    static constexpr const char* managerCode = "MFM";

    /** True for a code of one to 64 characters from A-Z, 0-9 and "-", the only codes the
        site serves. */
    static bool isServiceCode (const juce::String& code);

    /** The revision answer: "REVISION 0 MD5 ADDRESS". */
    static juce::String answerText (int revision, const juce::String& md5, const juce::String& address);

    /** Why a change-log text would not reach the manager as written (a line it would skip, an
        entry before any revision, no entry at all, too large), or an empty string. */
    static juce::String checkChangeLog (const juce::String& text, size_t sizeInBytes);
};
