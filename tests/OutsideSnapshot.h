#pragma once

#include <juce_cryptography/juce_cryptography.h>

#include <climits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
/**
    Everything below a test's scratch root except the folders a case may change (the format
    folders, as a rule): each item's kind, mode, owner and content digest, with links followed,
    so that a write through a link into a file or folder elsewhere shows up as well.

    Take one before a hostile case and compare with one taken after it:
        OutsideSnapshot before (root, excluded);
        ... the case ...
        EXPECT_EQ (OutsideSnapshot (root, excluded).differencesFrom (before), "");
*/
class OutsideSnapshot
{
public:
    OutsideSnapshot (const juce::File& rootToWatch, const juce::Array<juce::File>& excludedItems)
        : root (rootToWatch.getFullPathName())
    {
        for (auto& item : excludedItems)
            excluded.insert (item.getFullPathName().trimCharactersAtEnd ("/").toStdString());

        describe (root, "");
        lines.sort (false);
    }

    /** The lines that differ, each marked "-" (before) or "+" (now); empty when none do. */
    juce::String differencesFrom (const OutsideSnapshot& before) const
    {
        juce::StringArray differences;

        for (auto& line : before.lines)
            if (! lines.contains (line))
                differences.add ("- " + line);

        for (auto& line : lines)
            if (! before.lines.contains (line))
                differences.add ("+ " + line);

        return differences.joinIntoString ("\n");
    }

    juce::StringArray lines;

private:
    void describe (const juce::String& path, const juce::String& shownAs)
    {
        if (excluded.count (path.toStdString()) != 0)
            return;

        struct stat info;

        if (::lstat (path.toRawUTF8(), &info) != 0)
            return;

        const auto name = shownAs.isEmpty() ? juce::String (".") : shownAs;
        auto line = name + " mode " + juce::String::toHexString ((int) info.st_mode) + " owner "
                    + juce::String ((int) info.st_uid) + ":" + juce::String ((int) info.st_gid);

        if (S_ISLNK (info.st_mode))
        {
            char target[PATH_MAX + 1] = {};
            const auto length = ::readlink (path.toRawUTF8(), target, PATH_MAX);
            line << " -> " << juce::String::fromUTF8 (target, (int) juce::jmax ((ssize_t) 0, length));
            lines.add (line);

            // Followed once: what the link leads to counts as well, wherever it lies.
            char* real = ::realpath (path.toRawUTF8(), nullptr);

            if (real != nullptr)
            {
                const auto realPath = juce::String::fromUTF8 (real);
                ::free (real);

                if (! realPath.startsWith (root + "/") && visited.insert (realPath.toStdString()).second)
                    describe (realPath, name + " => " + realPath);
            }

            return;
        }

        if (S_ISREG (info.st_mode))
            line << " size " << juce::String ((juce::int64) info.st_size) << " md5 "
                 << juce::MD5 (juce::File (path)).toHexString();

        lines.add (line);

        // A followed folder outside the root is described by itself only; its content is not ours.
        if (S_ISDIR (info.st_mode) && (path == root || path.startsWith (root + "/")))
            for (const auto& entry :
                 juce::RangedDirectoryIterator (juce::File (path), false, "*", juce::File::findFilesAndDirectories,
                                                juce::File::FollowSymlinks::no))
                describe (entry.getFile().getFullPathName(),
                          (shownAs.isEmpty() ? juce::String() : shownAs + "/") + entry.getFile().getFileName());
    }

    juce::String root;
    std::set<std::string> excluded, visited;
};
