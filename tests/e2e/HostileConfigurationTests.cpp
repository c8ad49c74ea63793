// What steers root must be root's. The manager runs as root for a desktop user who came through
// pkexec; whatever that user leaves in the home (settings, records, links) or on the way to a
// folder of root's must not make root write or remove anything outside its plug-in, data and
// cache folders. Each case plants what a hostile user could, lets root do what the window
// does (install, uninstall, change a setting, take a dropped image, clear the cache) and ends
// with a snapshot of everything else below the scratch root, links followed, compared with the
// one taken before it.

#include "installer/InstallRecord.h"
#include "installer/LocalPackages.h"
#include "settings/PluginFormats.h"
#include "tests/OutsideSnapshot.h"
#include "tests/PackageFixture.h"
#include "tests/ServiceFixture.h"
#include "tests/installer/InstallerFixture.h"
#include "ui/MainComponent.h"
#include "ui/SettingsComponent.h"

#include <sys/stat.h>
#include <unistd.h>

class HostileConfigurationTest;

namespace
{
constexpr uid_t desktopUser = 65534;

/** One thing a hostile user tries. */
struct HostileCase
{
    const char* name;
    std::function<void (HostileConfigurationTest&)> plant;
    std::function<void (HostileConfigurationTest&)> actAndCheck;
};

void PrintTo (const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

//==============================================================================
class HostileConfigurationTest : public ServiceFixture,
                                 public ::testing::WithParamInterface<HostileCase>,
                                 protected EngineHarness,
                                 protected InstallerFolders
{
public:
    void SetUp() override
    {
        ServiceFixture::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        ASSERT_EQ (::geteuid(), 0u) << "the administrator's part runs as root";

        // The folders every system has, and root's own files in them.
        for (auto* path : { "var/lib", "var/cache", "srv", "usr/bin" })
            r.getChildFile (path).createDirectory();

        makeFile (r.getChildFile ("etc/ssh/sshd_config"), "root's configuration");
        makeFile (r.getChildFile ("usr/bin/tool"), "root's program");
        makeFile (r.getChildFile ("srv/root-vst3/Keep.vst3/binary"), "an administrator's own plug-in");

        home.createDirectory();
        ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);

        // Root's settings name the default folders below the scratch root.
        configureFormats();
        fillDefaultSettings();

        // The service offers a signed package with a VST3 bundle and a VST2 plug-in.
        const auto work = r.getChildFile ("work");
        package = PackageFixture::build (work, "VPLR", 57,
                                         { { "Plug.vst3/Contents/binary", "payload", true }, { "Plug.so", "file" } },
                                         { { true, "Plug.vst3", "OSXVST3" }, { false, "Plug.so", "OSXVST" } });
        ASSERT_NE (package, juce::File());
        addFile (package.getFileName(), contentOf (package));
        addRevision ("LINUX-VPLR", 57, package.getFileName());
        engine->setOnline (true);
        userFile ("Downloads/Vapourline-r56.dmg", "the user's own image");

        ::setenv ("PKEXEC_UID", juce::String ((int) desktopUser).toRawUTF8(), 1);
    }

    void TearDown() override { ::unsetenv ("PKEXEC_UID"); }

    /** The cases, one per way a user could try to steer root. */
    static std::vector<HostileCase> cases();

protected:
    //==============================================================================
    /** A file of the user's in the home; every folder made for it is the user's too. */
    juce::File userFile (const juce::String& path, const juce::String& content)
    {
        const auto file = home.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        handToUser (file);
        return file;
    }

    /** A link of the user's in the home. */
    juce::File userLink (const juce::String& path, const juce::File& target)
    {
        const auto place = home.getChildFile (path);
        place.getParentDirectory().createDirectory();
        EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
        handToUser (place);
        return place;
    }

    void handToUser (const juce::File& item)
    {
        for (auto f = item; f != home && f.isAChildOf (home); f = f.getParentDirectory())
            EXPECT_EQ (::lchown (f.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0) << f.getFullPathName();
    }

    /** The settings file an earlier release kept in the home, with the user's values. */
    void userSettings (const juce::StringPairArray& values)
    {
        userFile (".config/MistFold/MFM.settings", Settings::createFile (values)->toString());
    }

    static juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    //==============================================================================
    /** The settings view's changes, as root: its defaults and a switch of the beta opt-in. */
    void changeSettingsInTheWindow()
    {
        SettingsComponent panel;
        panel.getBetaToggle().setToggleState (true, juce::sendNotificationSync);
    }

    /** "clear cache" in the window, answered with OK; returns what the user was told. */
    juce::StringArray clearCache()
    {
        SettingsComponent panel;
        juce::StringArray told;
        panel.tell = [&told] (const juce::String& message) { told.add (message); };
        panel.confirm = [] (const juce::String&) { return true; };
        panel.buttonClicked (&panel.getClearCacheButton());

        for (int i = 0; i < 2000 && panel.isClearingCache(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return told;
    }

    /** An image the user drops on the window, from the user's downloads. */
    juce::File dropImage() { return copyIntoPackagesFolder (home.getChildFile ("Downloads/Vapourline-r56.dmg")); }

    /** Whether the install job ended for want of a package. */
    bool installFindsNoPackage()
    {
        const auto message = install (vplr);
        return message.contains ("No newer version package found") && readInstalledRevision (vplr) == 0;
    }

    /** A packages folder root does not use: no install finds a package there, no dropped image
        is copied into it, and "clear cache" says why. */
    void expectPackagesFolderRefused (const char* why)
    {
        EXPECT_TRUE (installFindsNoPackage());
        EXPECT_EQ (dropImage(), juce::File());
        const auto told = clearCache();
        EXPECT_TRUE (told[0].contains (why)) << told[0];
    }

    //==============================================================================
    const juce::File r = root.getFolder();
    const juce::File home = root.folders().homeFolder;
    juce::File package;
    juce::Array<juce::File> mayChange;
};

std::vector<HostileCase> HostileConfigurationTest::cases()
{
    using T = HostileConfigurationTest;

    return {
        //==========================================================================
        // 1. The user's own settings point the format folders at root's folders (one through a
        // link of the user's), and the user's record lists root's files and another vendor's
        // plug-in in a default folder. Root reads neither: nothing counts as installed, and an
        // uninstall removes only what root's own record lists.
        { "UsersSettingsAndRecordInTheHome",
          [] (T& t)
          {
              const auto ssh = t.r.getChildFile ("etc/ssh");
              const auto myvst3 = t.userLink ("myvst3", ssh);
              juce::StringPairArray values;
              values.set ("vst3-folder", myvst3.getFullPathName());
              values.set ("vst-folder", t.r.getChildFile ("usr/bin").getFullPathName());
              values.set ("VST3-install", "1");
              values.set ("VST-install", "1");
              values.set ("beta-toggle", "1");
              t.userSettings (values);

              const auto others =
                  t.makeFile (defaultFolderOf ("OSXAU").getChildFile ("Other.component/x"), "another's");
              juce::Array<RecordedItem> items;
              items.add ({ myvst3.getFullPathName(), myvst3.getFullPathName() + "/sshd_config", false });
              items.add ({ t.r.getChildFile ("usr/bin").getFullPathName(),
                           t.r.getChildFile ("usr/bin/tool").getFullPathName(), false });
              items.add (
                  { defaultFolderOf ("OSXAU").getFullPathName(), others.getParentDirectory().getFullPathName(), true });
              t.userFile (".local/share/MistFold/VPLR.inst", createInstallRecord ("99", items)->toString());
          },
          [] (T& t)
          {
              EXPECT_EQ (readInstalledRevision (vplr), 0);
              EXPECT_EQ (getSetting (Settings::Keys::betaToggle), "0");

              t.uninstall (vplr);
              EXPECT_TRUE (t.engine->getLastError().contains ("install file does not exist"))
                  << t.engine->getLastError();

              // Installed into root's own folders only, and removed from there again.
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_TRUE (defaultFolderOf ("OSXVST3").getChildFile ("Plug.vst3/Contents/binary").existsAsFile());
              t.uninstall (vplr);
              EXPECT_FALSE (defaultFolderOf ("OSXVST3").getChildFile ("Plug.vst3").exists());
              EXPECT_TRUE (defaultFolderOf ("OSXAU").getChildFile ("Other.component/x").existsAsFile());
          } },

        //==========================================================================
        // 2. A format folder of root's settings that someone other than root could redirect: root
        // installs nothing there and says why; the other formats install as usual.
        { "FormatFolderThatIsAUsersLink",
          [] (T& t)
          {
              const auto myvst3 = t.userLink ("myvst3", t.r.getChildFile ("srv/root-vst3"));
              setSetting (Settings::Keys::vst3Folder, myvst3.getFullPathName());
          },
          [] (T& t)
          {
              EXPECT_TRUE (whyFolderIsRefused (getSetting (Settings::Keys::vst3Folder)).contains ("belongs to user"));
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_TRUE (defaultFolderOf ("OSXVST").getChildFile ("Plug.so").existsAsFile());
          } },
        { "FormatFolderBelowAFolderOpenToAll",
          [] (T& t)
          {
              const auto shared = t.r.getChildFile ("shared");
              shared.createDirectory();
              ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
              const auto link = shared.getChildFile ("vst3");
              ASSERT_EQ (::symlink (t.r.getChildFile ("srv/root-vst3").getFullPathName().toRawUTF8(),
                                    link.getFullPathName().toRawUTF8()),
                         0);
              ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), desktopUser, desktopUser), 0);
              setSetting (Settings::Keys::vst3Folder, link.getFullPathName());
          },
          [] (T& t)
          {
              EXPECT_TRUE (
                  whyFolderIsRefused (getSetting (Settings::Keys::vst3Folder)).contains ("may be changed by other"));
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_TRUE (defaultFolderOf ("OSXVST").getChildFile ("Plug.so").existsAsFile());
          } },
        { "RootsLinkToAUsersFolder",
          [] (T& t)
          {
              const auto plugins = t.userFile ("plugins/Keep.vst3", "the user's").getParentDirectory();
              const auto link = t.r.getChildFile ("usr/local/lib/vst3-linked");
              ASSERT_TRUE (plugins.createSymbolicLink (link, true));
              setSetting (Settings::Keys::vst3Folder, link.getFullPathName());
          },
          [] (T& t)
          {
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_FALSE (t.home.getChildFile ("plugins/Plug.vst3").exists());
          } },
        // An administrator's own link to a folder of root's serves.
        { "RootsLinkToRootsFolderServes",
          [] (T& t)
          {
              const auto vst3 = defaultFolderOf ("OSXVST3");
              const auto target = t.r.getChildFile ("srv/vst3");
              target.createDirectory();
              vst3.deleteRecursively();
              ASSERT_TRUE (target.createSymbolicLink (vst3, true));
              t.mayChange.add (target);
          },
          [] (T& t)
          {
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_TRUE (t.r.getChildFile ("srv/vst3/Plug.vst3/Contents/binary").existsAsFile());
          } },

        //==========================================================================
        // 3. A packages folder that is one of the system's own, or the user's: nothing is
        // downloaded, copied, looked for or cleared there, not even a package root finds in it.
        { "PackagesFolderThatIsASystemFolder",
          [] (T& t)
          {
              t.package.copyFileTo (t.r.getChildFile ("etc").getChildFile (t.package.getFileName()));
              setSetting (Settings::Keys::packagesFolder, t.r.getChildFile ("etc").getFullPathName() + "/");
          },
          [] (T& t) { t.expectPackagesFolderRefused ("it is one of the system's own folders"); } },
        { "PackagesFolderInTheUsersHome",
          [] (T& t)
          {
              t.userFile ("packages/" + t.package.getFileName(), "planted");
              setSetting (Settings::Keys::packagesFolder, t.home.getChildFile ("packages").getFullPathName());
          },
          [] (T& t) { t.expectPackagesFolderRefused ("belongs to user"); } },

        //==========================================================================
        // 4. Links in the home to folders of root's: root writes no settings, packages, copies or
        // update of the manager through them; its own settings and cache take everything.
        { "ConfigFolderOfTheHomeIsALink",
          [] (T& t)
          {
              t.makeFile (t.r.getChildFile ("srv/config/keep"), "root's");
              t.userLink (".config", t.r.getChildFile ("srv/config"));
          },
          [] (T& t)
          {
              t.changeSettingsInTheWindow();
              EXPECT_EQ (getSetting (Settings::Keys::betaToggle), "1");
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_NE (t.dropImage(), juce::File());
          } },
        { "PackagesFolderOfTheHomeIsALink",
          [] (T& t)
          {
              t.makeFile (t.r.getChildFile ("srv/packages/Kept-r1.dmg"), "root's image");
              t.userLink (".local/share/MistFold/packages", t.r.getChildFile ("srv/packages"));
              t.userLink (".local/share/MistFold/VPLR.inst", t.r.getChildFile ("srv/packages/Kept-r1.dmg"));
          },
          [] (T& t)
          {
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_TRUE (
                  t.root.folders().getDefaultPackagesFolder().getChildFile (t.package.getFileName()).existsAsFile());
              EXPECT_EQ (t.dropImage(),
                         t.root.folders().getDefaultPackagesFolder().getChildFile ("Vapourline-r56.dmg"));
              EXPECT_EQ (t.clearCache(), juce::StringArray());
              EXPECT_FALSE (t.root.folders().getDefaultPackagesFolder().getChildFile ("Vapourline-r56.dmg").exists());
          } },
        { "LocalFolderOfTheHomeIsALink",
          [] (T& t)
          {
              t.makeFile (t.r.getChildFile ("srv/local/share/MistFold/packages/Kept-r1.dmg"), "root's image");
              t.userLink (".local", t.r.getChildFile ("srv/local"));
          },
          [] (T& t)
          {
              EXPECT_EQ (t.install (vplr), "");
              EXPECT_EQ (t.clearCache(), juce::StringArray());
              EXPECT_EQ (readInstalledRevision (vplr), 57);
          } },
        // The manager's own update is saved on the desktop with the user's rights, so a desktop
        // that leads to a folder of root's takes nothing.
        { "DesktopOfTheHomeIsALink",
          [] (T& t)
          {
              t.makeFile (t.r.getChildFile ("srv/desktop/keep"), "root's");
              t.userLink ("Desktop", t.r.getChildFile ("srv/desktop"));
              t.addFile ("manager/mistfold-license-manager_2.1.0_amd64.deb", juce::String ("the new manager"));
              t.addRevision ("LINUX-MFM", 401, "manager/mistfold-license-manager_2.1.0_amd64.deb");
          },
          [] (T& t)
          {
              t.runJob (JobKind::checkManagerUpdate);
              ASSERT_EQ (t.engine->getManagerUpdateInfo().revision, 401);
              t.runJob (JobKind::downloadManagerUpdate);
              EXPECT_FALSE (t.engine->lastJobSucceeded());
          } },
    };
}

TEST_P (HostileConfigurationTest, NothingTheUserLeavesSteersRootOutsideItsFolders)
{
    GetParam().plant (*this);

    // Root's format folders as its settings name them by default, its data and its cache.
    for (auto& format : pluginFormats)
        mayChange.add (defaultFolderOf (format));

    mayChange.add (root.folders().machineDataFolder);
    mayChange.add (root.folders().cacheFolder);
    const OutsideSnapshot before (r, mayChange);

    GetParam().actAndCheck (*this);

    EXPECT_EQ (OutsideSnapshot (r, mayChange).differencesFrom (before), "");
    EXPECT_EQ (r.getChildFile ("etc/ssh/sshd_config").loadFileAsString(), "root's configuration");
    EXPECT_EQ (r.getChildFile ("usr/bin/tool").loadFileAsString(), "root's program");
}

INSTANTIATE_TEST_SUITE_P (Families, HostileConfigurationTest, ::testing::ValuesIn (HostileConfigurationTest::cases()),
                          [] (const ::testing::TestParamInfo<HostileCase>& info)
                          { return std::string (info.param.name); });
