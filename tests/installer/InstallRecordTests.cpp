#include <gtest/gtest.h>

#include "installer/InstallRecord.h"
#include "tests/TemporaryRoot.h"

namespace
{
constexpr int vplr = 0; // record "VPLR.inst"
}

TEST (InstallRecord, InstalledRevisionFromTheRecordsContent)
{
    struct Case
    {
        const char* content;
        int revision;
    };

    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Files>\r\n  <Version rev=\"12\"/>\r\n"
          "  <Folder root=\"/a/\" filePath=\"/a/b\"/>\r\n</Files>\r\n",
          12 },
        { "<files><VERSION rev=\"7\"/></files>", 7 },                      // element names in any case
        { "<Files><Version rev=\"3\"/><Version rev=\"9x\"/></Files>", 9 }, // the last one counts, read as atoi
        { "<Files><Version REV=\"3\"/></Files>", 0 },                      // attribute names are exact
        { "<Files><Version rev=\"12abc\"/></Files>", 12 },
        { "<Files><Version rev=\"\"/></Files>", 0 },
        { "<!DOCTYPE Files [<!ENTITY r \"5\">]><Files><Version rev=\"&r;\"/></Files>", 0 }, // no entities
        { "<?xml version=\"1.0\"?><Files><Version rev=\"4\"/><?x?>b</Files>", 0 },          // no endless parse
        { "<Files><Version rev=\"&#x31;&#50;\"/></Files>", 12 },                            // character references
        { "<fis>IO>&#x", 0 },                               // a reference the text ends in: no read beyond it
        { "<Files>&<Version rev=\"3\"/;</Files>", 0 },      // an unknown entity is not read as markup
        { "<Files><Version rev=\"1&#x0;2\"/></Files>", 0 }, // a reference to no character
        { "<Files><Note t=\"&lt;&AMP;&quot;&apos;&gt;\"/><Version rev=\"7\"/></Files>",
          7 }, // the predefined ones parse
        { "<Files><File root=\"/a/\" filePath=\"/a/b\"/></Files>", 0 },
        { "<Record><Version rev=\"3\"/></Record>", 0 },
        { "not xml at all", 0 },
        { "", 0 },
    };

    for (auto& c : cases)
    {
        TemporaryRoot root;
        root.folders().machineDataFolder.createDirectory();
        machineInstallRecord (vplr).replaceWithText (c.content);
        EXPECT_EQ (readInstalledRevision (vplr), c.revision) << c.content;
    }
}

TEST (InstallRecord, OnlyTheRecordsInTheScopesOwnDataFolderCount)
{
    // For all users the administrator reads root's records alone: a record in the user's own
    // data folder (as "--user" keeps them) never counts there.
    TemporaryRoot root;
    auto machine = machineInstallRecord (vplr);
    auto user = root.folders().userDataFolder.getChildFile ("VPLR.inst");
    ASSERT_NE (machine.getParentDirectory(), user.getParentDirectory());

    user.getParentDirectory().createDirectory();
    user.replaceWithText ("<Files><Version rev=\"4\"/></Files>");
    EXPECT_EQ (installRecordPath (vplr), juce::File());
    EXPECT_EQ (readInstalledRevision (vplr), 0);

    // A folder of that name is no record.
    machine.createDirectory();
    EXPECT_EQ (installRecordPath (vplr), juce::File());

    machine.deleteRecursively();
    machine.replaceWithText ("<Files><Version rev=\"8\"/></Files>");
    EXPECT_EQ (installRecordPath (vplr), machine);
    EXPECT_EQ (readInstalledRevision (vplr), 8);

    EXPECT_EQ (installRecordPath (16), juce::File());
}

TEST (InstallRecord, WrittenMachineWideWithTheRevisionFirstAndCrLfLines)
{
    TemporaryRoot root;
    juce::Array<RecordedItem> items;
    items.add ({ "/plug/vst3", "/plug/vst3/A Plug.vst3", true });
    items.add ({ "/plug/vst", "/plug/vst/Sub/a&b \"c\".so", false });
    items.add ({ "/plug/vst3", "/plug/vst3/A Plug.vst3", true });

    // An older record is replaced as a whole.
    root.folders().machineDataFolder.createDirectory();
    machineInstallRecord (vplr).replaceWithText (
        "<Files><Version rev=\"3\"/><File root=\"/x\" filePath=\"/x/y\"/></Files>");

    ASSERT_TRUE (writeInstallRecord (vplr, "57", items));

    auto text = machineInstallRecord (vplr).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Files>\r\n")) << text;
    EXPECT_EQ (text.replace ("\r\n", "").containsChar ('\n'), false);
    EXPECT_EQ (readInstalledRevision (vplr), 57);

    juce::String error;
    auto record = parseInstallRecord (machineInstallRecord (vplr), error);
    ASSERT_NE (record, nullptr);
    ASSERT_EQ (record->getNumChildElements(), 4);
    EXPECT_TRUE (record->getChildElement (0)->hasTagName ("Version"));

    for (int i = 0; i < 3; ++i)
    {
        auto* item = record->getChildElement (i + 1);
        auto& entry = items.getReference (i);
        EXPECT_EQ (item->getTagName(), entry.isFolder ? "Folder" : "File");
        EXPECT_EQ (item->getAttributeName (0), "root");
        EXPECT_EQ (item->getStringAttribute ("root"), entry.baseFolder);
        EXPECT_EQ (item->getStringAttribute ("filePath"), entry.destination);
    }
}

TEST (InstallRecord, FailedWriteIsReported)
{
    TemporaryRoot root;
    // A file where the data folder should be: nothing can be written below it.
    root.folders().machineDataFolder.getParentDirectory().createDirectory();
    root.folders().machineDataFolder.replaceWithText ("in the way");
    EXPECT_FALSE (writeInstallRecord (vplr, "57", {}));
}
