#include "service/DigestingFileWriter.h"
#include "tests/ReleaseFolder.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/service/NginxSite.h"

#include <algorithm>
#include <regex>

namespace
{
constexpr int vplr = 0, dwpc = 1, hzeq = 2;

/** Text that deflate cannot shrink much, so that a package holding it is about as large. */
juce::String incompressibleText (int length)
{
    juce::Random random (2024);
    std::string text ((size_t) length, ' ');

    for (auto& c : text)
        c = (char) ('!' + random.nextInt (94));

    return juce::String (text);
}

/** The forms of request the manager makes, as a server receives them. */
bool isProtocolRequest (const NginxSite::Request& request)
{
    static const std::regex forms[] = { std::regex (R"(/getTime\.php\?var=-?[0-9]+)"),
                                        std::regex (R"(/getRevision\.php\?req=LINUX-[A-Z0-9]+(-BETA)?)"),
                                        std::regex (R"(/\?get_changelog=[A-Z0-9]+&dl=false&beta=true)"),
                                        std::regex (R"(/files/[A-Za-z0-9._+~-]+)") };
    const auto target = request.target.toStdString();

    return request.method == "GET"
           && std::any_of (std::begin (forms), std::end (forms),
                           [&] (auto& form) { return std::regex_match (target, form); });
}

/** A request's target with the online check's random number left out. */
juce::String withoutNumber (const juce::String& target)
{
    return target.startsWith ("/getTime.php?var=") ? juce::String ("/getTime.php?var=N") : target;
}
} // namespace

//==============================================================================
/**
    The manager against the company's side as a company runs it: the catalogue published with
    `mfm-package publish`, served by real nginx with the site as it ships, over HTTPS on
    loopback. The fixture's stand-in service runs but is never asked: every address points at
    nginx.
*/
class NginxServiceTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        const auto certificate = getTestCertificate();
        site = std::make_unique<NginxSite> (
            root.getFolder().getChildFile ("nginx"), serviceFolder,
            NginxSite::Certificate { certificate.certificateFile, certificate.privateKeyFile });
        nginx = std::make_unique<ScopedServiceAddresses> (ServiceAddresses { site->getBaseUrl(), site->getBaseUrl() });
    }

    void TearDown() override
    {
        // The manager goes before the server it talks to.
        screen.reset();
        ownRun.reset();
        site.reset();
        EndToEndTest::TearDown();
    }

    /** Builds the product's package into the release folder and announces it. */
    juce::File release (int productId, int revision, const char* channel,
                        const std::vector<PackageFixture::SourceEntry>& extra = {})
    {
        const auto built = buildPackage (productId, revision, PackageFault::none, extra);
        const auto package = releaseFolder.packages.getChildFile (built.getFileName());
        built.moveFileTo (package);
        releaseFolder.announce (codeOf (productId), channel, revision, package.getFileName());
        return package;
    }

    juce::File releaseManager (int revision)
    {
        const auto deb = releaseFolder.packages.getChildFile (ReleaseFolder::fileNameOf ("MFM", revision));
        deb.replaceWithText ("!<arch>\nthe manager, revision " + juce::String (revision));
        releaseFolder.announce ("MFM", "released", revision, deb.getFileName());
        return deb;
    }

    /** The company's steps: md5sum records the digests, then the tool publishes. Returns what
        went wrong, or an empty text. */
    juce::String publishRelease()
    {
        releaseFolder.writeReleaseFile();

        juce::StringArray md5sum { "env", "-C", releaseFolder.packages.getFullPathName(), "md5sum" };

        for (const auto& entry : juce::RangedDirectoryIterator (releaseFolder.packages, false, "*.dmg;*.deb"))
            md5sum.add (entry.getFile().getFileName());

        juce::String digests, output;

        if (! run (md5sum, digests, juce::ChildProcess::wantStdOut))
            return "md5sum failed: " + digests;

        releaseFolder.packages.getChildFile ("MD5SUMS").replaceWithText (digests, false, false, "\n");

        if (! run ({ MFM_PACKAGE_EXECUTABLE, "publish", "--service-folder", serviceFolder.getFullPathName(),
                     "--base-url", site->getBaseUrl(), "--release", releaseFolder.releaseFile.getFullPathName(),
                     "--packages", releaseFolder.packages.getFullPathName(), "--changelogs",
                     releaseFolder.changeLogs.getFullPathName() },
                   output, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return "mfm-package publish failed: " + output;

        return {};
    }

    static bool run (const juce::StringArray& args, juce::String& output, int streams)
    {
        juce::ChildProcess child;

        if (! child.start (args, streams))
            return false;

        output = child.readAllProcessOutput();
        return child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
    }

    /** The targets nginx logged from the index on. */
    juce::StringArray targetsFrom (int first) const
    {
        juce::StringArray targets;
        const auto requests = site->getRequests();

        for (int i = first; i < requests.size(); ++i)
            targets.add (withoutNumber (requests[i].target));

        return targets;
    }

    juce::File serviceFolder = root.getFolder().getChildFile ("service");
    ReleaseFolder releaseFolder { root.getFolder().getChildFile ("release") };
    std::unique_ptr<NginxSite> site;
    std::unique_ptr<ScopedServiceAddresses> nginx;
};

TEST_F (NginxServiceTest, TheManagerInstallsResumesAndUpdatesFromAPublishedRelease)
{
    // The company's catalogue: every product released at 10 + its row (signed packages for the
    // three this story installs, placeholders that are never installed for the others), a large
    // package for HZEQ, a beta of DWPC, the change logs, and the manager's own revision 399 (no
    // offer yet).
    for (int productId = 0; productId < ProductTable::numProducts; ++productId)
    {
        if (productId == hzeq)
            release (productId, 12, "released",
                     { { "HZEQ.vst3/Contents/Resources/impulses.txt", incompressibleText (2200 * 1000) } });
        else if (productId == vplr || productId == dwpc)
            release (productId, 10 + productId, "released");
        else
            releaseFolder.add (codeOf (productId), "released", 10 + productId);

        if (ProductTable::getRow (productId).hasChangeLog)
            releaseFolder.addChangeLog (codeOf (productId), "- revision: " + juce::String (10 + productId)
                                                                + "\n- operating system: LINUX\nfix one thing\n");
    }

    release (dwpc, 21, "beta");
    releaseManager (399);
    ASSERT_EQ (publishRelease(), "");

    // HZEQ's package goes out slowly, so that nginx can be ended half way through it. The
    // manager writes what arrives a mebibyte at a time: of a package between one and two,
    // more than half is on disk once its first mebibyte is.
    const auto largePackage = releaseFolder.packages.getChildFile (packageFileName (hzeq, 12));
    ASSERT_GT (largePackage.getSize(), DigestingFileWriter::blockBytes);
    ASSERT_LT (largePackage.getSize(), 2 * DigestingFileWriter::blockBytes);
    ASSERT_EQ (site->start ("    if ($uri = /files/" + largePackage.getFileName() + ") { set $limit_rate 512k; }"), "");

    setSetting (Settings::Keys::betaToggle, "1");
    start();

    // The online check, the manager's own revision, then the cold refresh: both channels of
    // every product and the change logs of those that have one, in the table's order.
    EXPECT_TRUE (main->isOnline());
    juce::StringArray expected { "/getTime.php?var=N", "/getRevision.php?req=LINUX-MFM" };

    for (int productId = 0; productId < ProductTable::numProducts; ++productId)
    {
        expected.add ("/getRevision.php?req=LINUX-" + codeOf (productId));
        expected.add ("/getRevision.php?req=LINUX-" + codeOf (productId) + "-BETA");

        if (ProductTable::getRow (productId).hasChangeLog)
            expected.add ("/?get_changelog=" + codeOf (productId) + "&dl=false&beta=true");
    }

    ASSERT_EQ (targetsFrom (0), expected);
    EXPECT_EQ (expected.size(), 2 + 2 * 16 + 5);

    const auto cold = site->getRequests();
    for (int i = 2; i < cold.size(); ++i)
        EXPECT_EQ (cold[i].connection, cold[2].connection)
            << "the refresh did not keep its connection: " << cold[i].target;

    EXPECT_TRUE (rowState (vplr).contains ("installButton")) << rowState (vplr);
    EXPECT_TRUE (rowState (dwpc).contains ("betaButton")) << rowState (dwpc);

    // An install.
    clickRow (vplr, "installButton");
    ASSERT_EQ (waitForDialog(), "Installation | Finished installing Vapourline Reverb");
    clickDialog ("yesButton");
    ASSERT_TRUE (settle());
    EXPECT_EQ (pluginBinary (vplr).loadFileAsString(), binaryContent (vplr, 10));

    // An install whose download breaks off half way when nginx ends; the manager keeps what
    // came, and once nginx is back the next install asks only for the rest.
    const auto part =
        SystemFolders::get().getDefaultPackagesFolder().getChildFile ("." + largePackage.getFileName() + ".part");
    clickRow (hzeq, "installButton");
    ASSERT_TRUE (runUntil ([&] { return part.getSize() >= (juce::int64) DigestingFileWriter::blockBytes; }, 30000))
        << "the download never came half way";
    site->stop (true);

    EXPECT_TRUE (waitForDialog().startsWith ("Installation failed ! | ")) << dialogText();
    const auto kept = part.getSize();
    EXPECT_GE (kept, largePackage.getSize() / 2);
    EXPECT_LT (kept, largePackage.getSize());

    ASSERT_EQ (site->start(), "");
    clickDialog ("yesButton");
    ASSERT_TRUE (settle());
    clickRow (hzeq, "installButton");
    ASSERT_EQ (waitForDialog(), "Installation | Finished installing Hazefield EQ");
    clickDialog ("yesButton");
    ASSERT_TRUE (settle());
    EXPECT_EQ (pluginBinary (hzeq).loadFileAsString(), binaryContent (hzeq, 12));
    EXPECT_FALSE (part.exists());

    NginxSite::Request resumed;

    for (auto& r : site->getRequests())
        if (r.target == "/files/" + largePackage.getFileName())
            resumed = r;

    EXPECT_EQ (resumed.range, "bytes=" + juce::String (kept) + "-");
    EXPECT_EQ (resumed.status, 206);
    EXPECT_EQ (resumed.bodyBytes, largePackage.getSize() - kept);

    // A beta install.
    clickRow (dwpc, "betaButton");
    ASSERT_EQ (waitForDialog(), "Installation | Finished installing Dewpoint Compressor");
    clickDialog ("yesButton");
    ASSERT_TRUE (settle());
    EXPECT_EQ (pluginBinary (dwpc).loadFileAsString(), binaryContent (dwpc, 21));
    EXPECT_EQ (readInstalledRevision (dwpc), 21);

    // The company publishes the manager's revision 401 while nginx serves; the next start
    // offers it and saves it on the desktop.
    releaseFolder.lines.removeString ("MFM released 399 " + ReleaseFolder::fileNameOf ("MFM", 399));
    const auto deb = releaseManager (401);
    ASSERT_EQ (publishRelease(), "");
    const auto secondStart = site->getRequests().size();

    screen.reset();
    ownRun.reset();
    start();
    EXPECT_EQ (waitForDialog(), "Update | A new version is available.\nWould you like to download to your desktop?");
    clickDialog ("yesButton");
    EXPECT_EQ (waitForDialog(), "Download done | The new version is saved on the desktop.\nPlease install it.");
    EXPECT_EQ (SystemFolders::get().desktopFolder.getChildFile ("MistFoldLicenseManager-r401.deb").loadFileAsString(),
               deb.loadFileAsString());

    site->stop();

    // The whole story as nginx logged it: only the protocol's requests, each answered; the
    // packages in the order they were installed (the broken-off transfer ended with nginx,
    // which logs a request only when it ends); the second start asked for the time and the
    // manager's revision and fetched the update.
    const auto requests = site->getRequests();
    juce::StringArray packages;

    for (auto& r : requests)
    {
        EXPECT_TRUE (isProtocolRequest (r)) << r.method << " " << r.target;
        EXPECT_TRUE (r.status == 200 || r.status == 206) << r.target << " " << r.status;

        if (r.target.startsWith ("/files/"))
            packages.add (r.target.fromLastOccurrenceOf ("/", false, false) + " " + juce::String (r.status));
    }

    const juce::StringArray installed { packageFileName (vplr, 10) + " 200", largePackage.getFileName() + " 206",
                                        packageFileName (dwpc, 21) + " 200", deb.getFileName() + " 200" };
    EXPECT_EQ (packages, installed);

    const juce::StringArray update { "/getTime.php?var=N", "/getRevision.php?req=LINUX-MFM",
                                     "/files/" + deb.getFileName() };
    EXPECT_EQ (targetsFrom (secondStart), update);
    EXPECT_EQ (service->getRequestCount(), 0) << "a request went to the stand-in";
}
