#pragma once

#include "installer/InstallRecord.h"
#include "settings/SettingsStore.h"
#include "tests/FileTree.h"
#include "tests/engine/EngineFixture.h"

//==============================================================================
/** Plug-in folders configured in the settings, and records written into the machine-wide
    or the user's data folder. */
struct InstallerFolders
{
    static constexpr int vplr = 0; // code "VPLR"

    /** Points every format's setting at its folder below the temporary root and enables it. */
    static void configureFormats()
    {
        auto& f = SystemFolders::get();
        const std::pair<const char*, const juce::File*> folders[] = {
            { Settings::Keys::appFolder, &f.applicationsFolder }, { Settings::Keys::vstFolder, &f.vstFolder },
            { Settings::Keys::vst3Folder, &f.vst3Folder },        { Settings::Keys::auFolder, &f.auFolder },
            { Settings::Keys::rtasFolder, &f.rtasFolder },        { Settings::Keys::aaxFolder, &f.aaxFolder },
        };

        for (auto& [key, folder] : folders)
        {
            setSetting (key, folderSettingValue (*folder));
            folder->createDirectory();
        }

        for (auto* flag : { Settings::Keys::appInstall, Settings::Keys::vstInstall, Settings::Keys::vst3Install,
                            Settings::Keys::auInstall, Settings::Keys::rtasInstall, Settings::Keys::aaxInstall })
            setSetting (flag, "1");
    }

    static juce::File userInstallRecord (int productId = vplr)
    {
        return SystemFolders::get().userDataFolder.getChildFile (machineInstallRecord (productId).getFileName());
    }

    /** Writes a record listing the entries, at the given place. */
    static void writeRecord (const juce::File& place, const juce::String& revision,
                             const juce::Array<InstallJournal::Entry>& entries)
    {
        InstallJournal journal;
        journal.entries = entries;
        place.getParentDirectory().createDirectory();
        ASSERT_TRUE (createInstallRecord (revision, journal)->writeTo (place));
    }

    /** A file with some content, its folders created. */
    static juce::File makeFile (const juce::File& file, const juce::String& content = "payload")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }
};

/** A file that even the administrator cannot remove while it lives (an immutable file on
    file systems that support it). */
class UnremovableFile
{
public:
    explicit UnremovableFile (const juce::File& fileToPin) : file (fileToPin)
    {
        juce::ChildProcess chattr;
        pinned = chattr.start (juce::StringArray { "chattr", "+i", file.getFullPathName() })
                 && chattr.waitForProcessToFinish (10000) && chattr.getExitCode() == 0;
    }

    ~UnremovableFile()
    {
        juce::ChildProcess chattr;

        if (pinned && chattr.start (juce::StringArray { "chattr", "-i", file.getFullPathName() }))
            chattr.waitForProcessToFinish (10000);
    }

    bool isPinned() const noexcept { return pinned; }

private:
    juce::File file;
    bool pinned = false;
};
