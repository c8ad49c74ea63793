/*
 * Path checks built on splitting text at "/" and on realpath(3). Relative paths from package
 * descriptions are normalised and checked for length and control characters, and absolute paths
 * must have no "." or ".." parts. Containment is judged by comparing the real path of an item's
 * parent with the real path of the folder. realPath resolves the deepest existing ancestor and
 * appends the missing rest, so items not yet created can still be judged. RealPaths caches
 * realPath by full path name, so repeated checks against the same folders resolve each folder
 * once; the cache is never cleared.
 */
#include "installer/PathSafety.h"

#include "core/TextOfBytes.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
// An empty part, which a doubled slash produces, fails just as "." and ".." do.
bool hasOnlyPlainComponents (const juce::StringArray& components)
{
    for (auto& c : components)
        if (c.isEmpty() || c == "." || c == "..")
            return false;

    return true;
}

juce::StringArray componentsOf (const juce::String& path)
{
    juce::StringArray components;
    components.addTokens (path, "/", "");
    return components;
}
} // namespace

namespace PathSafety
{
juce::String normaliseRelativePath (const juce::String& path)
{
    if (path.startsWithChar ('/'))
        return {};

    juce::StringArray kept;

    for (auto& part : componentsOf (path))
    {
        if (part.isEmpty() || part == ".")
            continue;

        // A ".." pops the last kept part, and the path is refused as soon as there is nothing to
        // pop: "a/../../b" pops "a", then finds the stack empty and returns empty, even though the
        // path might seem to come back later.
        if (part == "..")
        {
            if (kept.isEmpty())
                return {};

            kept.remove (kept.size() - 1);
            continue;
        }

        kept.add (part);
    }

    // A path that cancels out entirely, such as "a/..", gives "." and not empty, because empty
    // means refused.
    return kept.isEmpty() ? juce::String (".") : kept.joinIntoString ("/");
}

juce::File below (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + relativePath);
}

juce::String whyPathIsUnusable (const juce::String& path)
{
    // Control characters are checked one by one: below 0x20 covers tab and newline, and 0x7f is
    // DEL.
    for (auto c : path)
        if (c < 0x20 || c == 0x7f)
            return "it contains a control character";

    // PATH_MAX counts the terminating NUL, so the path must be strictly shorter. Both limits are
    // measured in UTF-8 bytes, as the file system counts them.
    if ((int) path.getNumBytesAsUTF8() >= PATH_MAX)
        return "it is longer than the file system allows";

    for (auto& part : componentsOf (path))
        if ((int) part.getNumBytesAsUTF8() > NAME_MAX)
            return "a part of it is longer than the file system allows";

    return {};
}

bool isPlainAbsolutePath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return false;

    // The leading slash and any trailing slashes are cut, so "/" itself and "/a/b/" pass; what
    // remains must split into plain names only.
    auto body = path.substring (1).trimCharactersAtEnd ("/");
    return body.isEmpty() || hasOnlyPlainComponents (componentsOf (body));
}

juce::String realPath (const juce::File& path)
{
    juce::String missingRest;
    auto existing = path;

    // Walks up until something exists or the root is reached, collecting the missing names: for
    // /x/y/z with only /x present, missingRest becomes "/y/z" and existing becomes /x.
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        missingRest = "/" + existing.getFileName() + missingRest;
        existing = existing.getParentDirectory();
    }

    char* resolved = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr);

    // When realpath fails, the path is returned as given, unresolved.
    if (resolved == nullptr)
        return path.getFullPathName();

    auto result = textOfBytes (resolved, std::strlen (resolved));
    ::free (resolved);
    // A root result needs no joining slash: "/" + "/y" would give "//y", so the rest is returned
    // alone.
    if (result == "/" && missingRest.isNotEmpty())
        return missingRest;

    return result + missingRest;
}

namespace
{
template <typename Resolve>
bool liesStrictlyInsideBy (const juce::File& item, const juce::File& folder, Resolve&& resolve)
{
    // Both paths must be plain first, so that isAChildOf's textual test sees no "." or ".." parts;
    // the real-path comparison then accounts for symbolic links on the way.
    if (! isPlainAbsolutePath (item.getFullPathName()) || ! isPlainAbsolutePath (folder.getFullPathName()))
        return false;

    if (! item.isAChildOf (folder))
        return false;

    const auto realFolder = resolve (folder);
    const auto realParent = resolve (item.getParentDirectory());
    // The item's parent is resolved, not the item, so a link that is the item itself is judged
    // where it sits. The appended "/" stops /a/bc from counting as inside /a/b.
    return realParent == realFolder || realParent.startsWith (realFolder.trimCharactersAtEnd ("/") + "/");
}
} // namespace

bool liesStrictlyInside (const juce::File& item, const juce::File& folder)
{
    return liesStrictlyInsideBy (item, folder, [] (const juce::File& path) { return realPath (path); });
}

bool isPresent (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}

//==============================================================================
juce::String RealPaths::of (const juce::File& path)
{
    const auto key = path.getFullPathName();

    if (const auto found = known.find (key); found != known.end())
        return found->second;

    return known.emplace (key, realPath (path)).first->second;
}

juce::String RealPaths::ofItem (const juce::File& item)
{
    struct stat info;

    // A link is followed to where it points. Anything else, a missing item included, keeps its own
    // name under its parent's cached real path, which spares a realpath call per item.
    if (::lstat (item.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode))
        return realPath (item);

    const auto parent = of (item.getParentDirectory());
    return parent.trimCharactersAtEnd ("/") + "/" + item.getFileName();
}

bool RealPaths::liesStrictlyInside (const juce::File& item, const juce::File& folder)
{
    return liesStrictlyInsideBy (item, folder, [this] (const juce::File& path) { return of (path); });
}
} // namespace PathSafety
