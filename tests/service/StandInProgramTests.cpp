#include <gtest/gtest.h>

#include "tests/ServiceFixture.h"
#include "tests/service/ServiceReply.h"

#include <csignal>
#include <unistd.h>

namespace
{
/** The first line the process writes, without its line feed. */
juce::String readFirstLine (juce::ChildProcess& process)
{
    // Reads one byte at a time so nothing after the line feed is consumed; the loop also ends when
    // output ends or a read fails, so a process that exits without a line feed yields what it
    // wrote.
    juce::MemoryOutputStream line;
    char c = 0;

    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line.writeByte (c);

    return line.toString();
}

/** The id of this process's child that runs the named program, or 0. */
pid_t findChild (const juce::String& programName)
{
    for (auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // /proc/PID/stat: "PID (NAME) STATE PPID ..."
        auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // The name lies between the first '(' and the last ')', so a name holding spaces or
        // parentheses still parses; after the last ')' comes the state, so the first field after
        // the next space is the parent id.
        auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        auto parent = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false);

        // Only a direct child of this test process counts, so an instance started by another run
        // on the same machine is never picked.
        if (name == programName && parent.getIntValue() == (int) ::getpid())
            return (pid_t) entry.getFile().getFileName().getIntValue();
    }

    return 0;
}
} // namespace

TEST (StandInProgram, PrintsItsAddressServesUntilSigtermAndThenStopsCleanly)
{
    // Stops at once when the fixture has no trusted test folder and prints the reason the fixture
    // gives.
    ASSERT_NE (ServiceFixture::getTestTrustFolder(), juce::File()) << ServiceFixture::whyUntrusted();

    TemporaryRoot root;
    auto catalogue = root.getFolder().getChildFile ("catalogue");
    catalogue.getChildFile ("files/MistFoldLicenseManager-r399.deb").create();
    catalogue.getChildFile ("revisions.txt").replaceWithText ("LINUX-MFM 399 MistFoldLicenseManager-r399.deb\n");
    auto urlFile = root.getFolder().getChildFile ("url.txt");
    auto certificate = ServiceFixture::getTestCertificate();

    // Without its catalogue it refuses to start and says how to call it.
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { MFM_STANDIN_EXECUTABLE, "--certificate",
                                                        certificate.certificateFile.getFullPathName() }));
        // readAllProcessOutput returns once the child closes its output, so the wait below only
        // collects the exit status.
        auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (30000));
        EXPECT_EQ (process.getExitCode(), 2u);
        EXPECT_TRUE (output.contains ("usage: mfm-standin")) << output;
    }

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { MFM_STANDIN_EXECUTABLE, "--catalogue", catalogue.getFullPathName(),
                                                    "--certificate", certificate.certificateFile.getFullPathName(),
                                                    "--key=" + certificate.privateKeyFile.getFullPathName(),
                                                    "--url-file", urlFile.getFullPathName() },
                                juce::ChildProcess::wantStdOut));

    // The address is read before the /proc search: a child that has printed has got past starting,
    // so its stat entry carries the program's own name.
    auto baseUrl = readFirstLine (process);
    auto pid = findChild ("mfm-standin");
    ASSERT_GT (pid, 0) << baseUrl;

    EXPECT_TRUE (baseUrl.startsWith ("https://127.0.0.1:")) << baseUrl;
    EXPECT_GT (baseUrl.fromLastOccurrenceOf (":", false, false).getIntValue(), 0) << baseUrl;
    EXPECT_EQ (urlFile.loadFileAsString(), baseUrl + "\n");

    auto answer = ServiceReply::fetch (juce::URL (baseUrl + "/getRevision.php?req=LINUX-MFM")).text();
    EXPECT_EQ (answer, "399 0 d41d8cd98f00b204e9800998ecf8427e " + baseUrl + "/files/MistFoldLicenseManager-r399.deb");

    // The signal goes to the pid found in /proc; the ChildProcess kill below only runs when the
    // program is still alive after 30 seconds.
    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    if (! process.waitForProcessToFinish (30000))
    {
        process.kill();
        FAIL() << "mfm-standin did not stop on SIGTERM";
    }

    EXPECT_EQ (process.getExitCode(), 0u);
    // After a clean stop the port no longer accepts connections, so the fetch never opens.
    EXPECT_FALSE (ServiceReply::fetch (juce::URL (baseUrl + "/getTime.php?var=1")).opened);
}
