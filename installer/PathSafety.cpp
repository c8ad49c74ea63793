#include "installer/PathSafety.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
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
bool isPlainRelativePath (const juce::String& path)
{
    return path.isNotEmpty() && ! path.startsWithChar ('/') && hasOnlyPlainComponents (componentsOf (path));
}

bool isPlainAbsolutePath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return false;

    auto body = path.substring (1).trimCharactersAtEnd ("/");
    return body.isEmpty() || hasOnlyPlainComponents (componentsOf (body));
}

juce::String realPath (const juce::File& path)
{
    juce::String missingRest;
    auto existing = path;

    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        missingRest = "/" + existing.getFileName() + missingRest;
        existing = existing.getParentDirectory();
    }

    char* resolved = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr);

    if (resolved == nullptr)
        return path.getFullPathName();

    auto result = juce::String::fromUTF8 (resolved);
    ::free (resolved);
    if (result == "/" && missingRest.isNotEmpty())
        return missingRest;

    return result + missingRest;
}

bool liesStrictlyInside (const juce::File& item, const juce::File& folder)
{
    if (! isPlainAbsolutePath (item.getFullPathName()) || ! isPlainAbsolutePath (folder.getFullPathName()))
        return false;

    if (! item.isAChildOf (folder))
        return false;

    auto realFolder = realPath (folder);
    auto realParent = realPath (item.getParentDirectory());
    return realParent == realFolder || realParent.startsWith (realFolder.trimCharactersAtEnd ("/") + "/");
}

bool isPresent (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace PathSafety
