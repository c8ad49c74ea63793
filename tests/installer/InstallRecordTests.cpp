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

TEST (InstallRecord, MachineWideRecordComesBeforeTheUsersOwn)
{
    TemporaryRoot root;
    auto machine = machineInstallRecord (vplr);
    auto user = root.folders().userDataFolder.getChildFile ("VPLR.inst");

    EXPECT_EQ (installRecordPath (vplr), juce::File());
    EXPECT_EQ (readInstalledRevision (vplr), 0);

    user.getParentDirectory().createDirectory();
    user.replaceWithText ("<Files><Version rev=\"4\"/></Files>");
    EXPECT_EQ (installRecordPath (vplr), user);
    EXPECT_EQ (readInstalledRevision (vplr), 4);

    // A folder of that name is no record.
    machine.createDirectory();
    EXPECT_EQ (installRecordPath (vplr), user);

    machine.deleteRecursively();
    machine.replaceWithText ("<Files><Version rev=\"8\"/></Files>");
    EXPECT_EQ (installRecordPath (vplr), machine);
    EXPECT_EQ (readInstalledRevision (vplr), 8);

    EXPECT_EQ (installRecordPath (16), juce::File());
}
