// Updates from the stand-in service that go wrong on the way. Whatever fails, the previous
// revision stays installed byte for byte with its record, the plug-in folders hold exactly
// what the record lists and the packages folder holds only complete packages.

#include "installer/InstallTransaction.h"
#include "installer/LocalPackages.h"
#include "tests/PackageFixture.h"
#include "tests/ServiceFixture.h"
#include "tests/installer/InstallerFixture.h"

namespace
{
using Fault = StandInService::Fault;

/** One way an update can fail. */
struct FaultCase
{
    const char* name;
    Fault serviceFault;
    const char* faultPrefix;
    PackageFault packageFault;
    bool pinDestination;
    const char* messageStart;
};

const FaultCase faultCases[] = {
    { "DownloadCutHalfway", Fault::cutHalfway, "/files/", PackageFault::none, false,
      "Installation failed! No newer version package found.\nDownload failed: " },
    { "EmptyBody", Fault::emptyBody, "/files/", PackageFault::none, false,
      "Installation failed! No newer version package found.\nDownload failed: " },
    { "WrongChecksum", Fault::wrongChecksum, "/getRevision.php", PackageFault::none, false,
      "Installation failed! No newer version package found.\nDownload failed! checksum did not match.\nfrom file:" },
    { "NotADiskImage", Fault::none, "", PackageFault::notADiskImage, false,
      "Installation failed! (4) rolling it back. Could not load package file\n7-Zip could not read " },
    { "WrongVolumeName", Fault::none, "", PackageFault::wrongVolumeName, false,
      "Installation failed! (4) rolling it back. Could not load package file\nThe image holds the volume " },
    { "DescriptionDoesNotParse", Fault::none, "", PackageFault::unparsableDescription, false,
      "Installation failed! (1) rolling it back.\nNo package file found\n" },
    { "DestinationCannotBeRemoved", Fault::none, "", PackageFault::none, true,
      "Installation failed! (1) rolling it back.\nExisting file removal failed.\n" },
    { "DigestDoesNotMatch", Fault::none, "", PackageFault::wrongDigest, false,
      "Installation failed! (1) rolling it back.\nFile validation failed (2)\n" },
};

void PrintTo (const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

class InstallFaultTest : public ServiceFixture,
                         public ::testing::WithParamInterface<FaultCase>,
                         protected EngineHarness,
                         protected InstallerFolders
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        configureFormats();
        engine->setOnline (true);
    }

    /** Builds a package into the service's files and announces it as the released revision. */
    void announce (int revision, const juce::String& content, PackageFault fault = PackageFault::none)
    {
        auto work = root.getFolder().getChildFile ("work");
        auto package =
            PackageFixture::build (work, "VPLR", revision,
                                   { { "Plug.vst3/Contents/Plug.so", content, true },
                                     { "Plug.vst3/Contents/Resources/a.txt", "a" },
                                     { "Plug.so", content } },
                                   { { true, "Plug.vst3", "OSXVST3" }, { false, "Plug.so", "OSXVST" } }, fault);
        ASSERT_NE (package, juce::File());

        juce::MemoryBlock bytes;
        package.loadFileAsData (bytes);
        addFile (package.getFileName(), bytes);
        addRevision ("LINUX-VPLR", revision, package.getFileName());
        work.deleteRecursively();

        // The engine would keep the previous answer for a minute.
        engine->getCaches() = {};
    }

    juce::String install() { return EngineHarness::install (vplr); }
    void uninstall() { EngineHarness::uninstall (vplr); }

    /** Every item in the plug-in folders and the record, with mode and content. */
    juce::StringArray installedBytes() const
    {
        juce::StringArray lines;
        for (auto& format : pluginFormats)
            for (auto& path : listTree (defaultFolderOf (format)))
            {
                const auto item = defaultFolderOf (format).getChildFile (path);
                lines.add (item.getFullPathName() + " " + juce::String (item.isDirectory() ? "folder" : "file")
                           + (item.existsAsFile() ? " " + item.loadFileAsString() : juce::String())
                           + (item.hasWriteAccess() ? " writable" : ""));
            }

        lines.add (machineInstallRecord (vplr).loadFileAsString());
        return lines;
    }

    /** The plug-in folders hold what the record lists and nothing else; packages are whole. */
    void expectConsistent (const juce::String& stage)
    {
        const auto name = juce::String (GetParam().name) + ", " + stage;
        juce::StringArray recorded;
        juce::String error;

        if (auto record = parseInstallRecord (machineInstallRecord (vplr), error))
            for (auto* child : record->getChildIterator())
                if (! child->hasTagName ("Version"))
                    recorded.add (child->getStringAttribute ("filePath"));

        for (auto& path : recorded)
            EXPECT_TRUE (juce::File (path).exists()) << name << ": recorded but missing: " << path;

        for (auto& format : pluginFormats)
            for (auto& item : defaultFolderOf (format).findChildFiles (juce::File::findFiles, true, "*",
                                                                       juce::File::FollowSymlinks::no))
            {
                bool listed = false;

                for (auto& path : recorded)
                    listed = listed || item == juce::File (path) || item.isAChildOf (juce::File (path));

                EXPECT_TRUE (listed) << name << ": stray file " << item.getFullPathName();
            }

        for (auto& package : packagesFolder().findChildFiles (juce::File::findFiles, true, "*"))
        {
            // Only a broken download leaves a partial file: the start of the package, under the
            // hidden name the next attempt continues.
            auto fileName = package.getFileName();
            const bool partial = fileName.startsWithChar ('.') && fileName.endsWith (".part");
            auto served = catalogue.getChildFile ("files").getChildFile (
                partial ? fileName.substring (1).dropLastCharacters (5) : fileName);

            if (partial)
            {
                juce::MemoryBlock kept, whole;
                package.loadFileAsData (kept);
                served.loadFileAsData (whole);
                EXPECT_LT (kept.getSize(), whole.getSize()) << name << ": " << fileName;
                EXPECT_TRUE (kept.getSize() <= whole.getSize()
                             && memcmp (kept.getData(), whole.getData(), kept.getSize()) == 0)
                    << name << ": " << fileName;
            }
            else
            {
                EXPECT_EQ (package.getSize(), served.getSize()) << name << ": " << fileName;
            }
        }

        EXPECT_EQ (listTree (root.folders().volumesFolder), juce::StringArray()) << name;
    }
};

TEST_P (InstallFaultTest, UpdateThatFailsLeavesThePreviousRevisionByteForByte)
{
    const auto& c = GetParam();

    announce (57, "r57");
    ASSERT_EQ (install(), "");
    expectConsistent ("before");
    const auto installed = installedBytes();

    // A file that even the administrator cannot rename or remove, at one of the destinations.
    auto pinnedFile = defaultFolderOf ("OSXVST").getChildFile ("Plug.so");
    std::unique_ptr<UnremovableFile> pin;

    if (c.pinDestination)
    {
        pin = std::make_unique<UnremovableFile> (pinnedFile);

        ASSERT_TRUE (pin->isPinned()) << pin->whyNotPinned();
    }

    announce (58, "r58", c.packageFault);
    service->setFault (c.serviceFault, c.faultPrefix);

    auto message = install();
    service->setFault (Fault::none, c.faultPrefix);
    pin.reset();

    EXPECT_FALSE (engine->lastJobSucceeded());
    EXPECT_TRUE (message.startsWith (c.messageStart)) << message;

    // A file that cannot be moved aside is immutable here, or a mount point where that is not
    // possible: the system's words for either follow the name.
    if (c.pinDestination)
    {
        const auto why = juce::StringArray::fromLines (message).strings.getLast();
        EXPECT_TRUE (why == juce::String (strerror (EPERM)) + "." || why == juce::String (strerror (EBUSY)) + ".")
            << message;
    }

    expectConsistent ("after the failed update");
    EXPECT_EQ (installedBytes(), installed);
    EXPECT_EQ (readInstalledRevision (vplr), 57);

    uninstall();
    expectConsistent ("after the uninstall");
    EXPECT_FALSE (machineInstallRecord (vplr).exists());
}

INSTANTIATE_TEST_SUITE_P (Faults, InstallFaultTest, ::testing::ValuesIn (faultCases),
                          [] (const ::testing::TestParamInfo<FaultCase>& info)
                          { return std::string (info.param.name); });
