#pragma once

#include "installer/InstallRecord.h"
#include "settings/SettingsStore.h"
#include "tests/FileTree.h"
#include "tests/engine/EngineFixture.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

//==============================================================================
/** Plug-in folders configured in the settings, and records written into the data folder. */
struct InstallerFolders
{
    static constexpr int vplr = 0; // code "VPLR"

    /** Points every format's setting at its folder below the temporary root and enables it. */
    static void configureFormats()
    {
        for (auto& format : pluginFormats)
        {
            setSetting (format.folderKey, folderSettingValue (defaultFolderOf (format)));
            setSetting (format.flagKey, "1");
            defaultFolderOf (format).createDirectory();
        }
    }

    /** Writes a record listing the entries, at the given place. */
    static void writeRecord (const juce::File& place, const juce::String& revision,
                             const juce::Array<RecordedItem>& entries)
    {
        place.getParentDirectory().createDirectory();
        ASSERT_TRUE (createInstallRecord (revision, entries)->writeTo (place));
    }

    /** A file with some content, its folders created. */
    static juce::File makeFile (const juce::File& file, const juce::String& content = "payload")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }
};

/** A file that even the administrator cannot remove, rename or change while it lives: an
    immutable file where the file system and the rights allow it, else a read-only mount of
    the file onto itself, which the private mount namespace of every test allows also to a
    user who is root only in a user namespace. */
class UnremovableFile
{
public:
    explicit UnremovableFile (const juce::File& fileToPin) : file (fileToPin)
    {
        juce::ChildProcess chattr;
        immutable = chattr.start (juce::StringArray { "chattr", "+i", file.getFullPathName() })
                    && chattr.waitForProcessToFinish (10000) && chattr.getExitCode() == 0;

        if (! immutable)
        {
            const auto path = file.getFullPathName().toRawUTF8();
            mounted = mount (path, path, nullptr, MS_BIND, nullptr) == 0;

            if (mounted && mount (nullptr, path, nullptr, readOnlyRemountFlags (path), nullptr) != 0)
                why = juce::String ("the read-only remount failed: ") + juce::String (strerror (errno));
            else if (! mounted)
                why = juce::String ("chattr +i failed and so did a bind mount: ") + juce::String (strerror (errno));
        }
    }

    ~UnremovableFile()
    {
        juce::ChildProcess chattr;

        if (immutable && chattr.start (juce::StringArray { "chattr", "-i", file.getFullPathName() }))
            chattr.waitForProcessToFinish (10000);

        if (mounted)
            umount2 (file.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isPinned() const noexcept { return immutable || (mounted && why.isEmpty()); }

    /** Why the file could not be pinned. */
    const juce::String& whyNotPinned() const noexcept { return why; }

private:
    /** A remount in a user namespace must keep the flags the file system was mounted with. */
    static unsigned long readOnlyRemountFlags (const char* path)
    {
        unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
        struct statvfs info;

        if (statvfs (path, &info) == 0)
        {
            const std::pair<unsigned long, unsigned long> kept[] = {
                { ST_NOSUID, MS_NOSUID },   { ST_NODEV, MS_NODEV },           { ST_NOEXEC, MS_NOEXEC },
                { ST_NOATIME, MS_NOATIME }, { ST_NODIRATIME, MS_NODIRATIME }, { ST_RELATIME, MS_RELATIME },
            };

            for (auto [statFlag, mountFlag] : kept)
                if ((info.f_flag & statFlag) != 0)
                    flags |= mountFlag;
        }

        return flags;
    }

    juce::File file;
    bool immutable = false, mounted = false;
    juce::String why;
};
