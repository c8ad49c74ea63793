/*
 * Checks the log file writer. It creates missing folders, writes a CR LF header ending in a
 * 12-hour start stamp, and trims a large old log to its last part at a line break. It writes
 * stamped UTF-8 lines only while it is the current instance and refuses links, folders and pipes.
 * The helpers build the expected header text and old content of fixed 100-byte numbered lines.
 * Each fixture gets a temporary root whose log path starts absent.
 */
#include <gtest/gtest.h>

#include "core/AppLogger.h"
#include "tests/FileTree.h"
#include "tests/TemporaryRoot.h"

#include <sys/stat.h>

namespace
{
const juce::String crlf ("\r\n");

juce::String headerText()
{
    // The header is a blank line, a row of 58 asterisks, the init line and the start label, each
    // ended by CR LF, with the stamp following the label.
    return crlf + juce::String::repeatedString ("*", 58) + crlf + "Log initialized" + crlf + "Log started: ";
}

juce::MemoryBlock readAll (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

/** Old log content: numbered lines of 100 bytes each, CR LF included. */
juce::String numberedLines (int count)
{
    juce::String text;

    for (int i = 0; i < count; ++i)
        text << juce::String (i).paddedLeft ('0', 6) << juce::String::repeatedString ("x", 92) << crlf;

    return text;
}
} // namespace

class AppLoggerTest : public ::testing::Test
{
protected:
    TemporaryRoot root;
    juce::File logFile = root.folders().getLogFile();
};

TEST_F (AppLoggerTest, CreatesMissingFoldersAndWritesTheHeaderWithCrLf)
{
    ASSERT_FALSE (logFile.getParentDirectory().exists());

    auto before = juce::Time::getCurrentTime();
    {
        AppLogger logger (logFile);
    }
    auto after = juce::Time::getCurrentTime();

    auto text = logFile.loadFileAsString();
    ASSERT_TRUE (text.startsWith (headerText())) << text;

    // The header ends with the 12-hour stamp, its own line end and the empty line of logMessage.
    auto stamp = text.fromFirstOccurrenceOf ("Log started: ", false, false).upToFirstOccurrenceOf (crlf, false, false);
    EXPECT_TRUE (text.endsWith (stamp + crlf + crlf));
    // Either the time before or the time after construction is accepted, in case the second ticked
    // over in between.
    EXPECT_TRUE (stamp == AppLogger::headerTimeStamp (before) || stamp == AppLogger::headerTimeStamp (after)) << stamp;
    // Once every CR LF pair is removed, no lone CR or LF may remain, so every line break written
    // is CR LF.
    EXPECT_FALSE (text.replace (crlf, {}).containsAnyOf ("\r\n"));
}

TEST_F (AppLoggerTest, TrimsALargeLogToItsLastPartFromTheFirstLineBreak)
{
    // 2048 lines of 100 bytes: 200 KiB.
    auto old = numberedLines (2048);
    logFile.getParentDirectory().createDirectory();
    logFile.replaceWithText (old, false, false, nullptr);

    {
        AppLogger logger (logFile);
    }

    auto data = readAll (logFile);
    auto text = data.toString();
    // The cut is the number of old bytes beyond the kept maximum. The scan below moves forward
    // from it to the next CR or LF, so the kept part starts on a line break and stays within the
    // limit.
    auto cut = (size_t) old.length() - (size_t) AppLogger::maximumKeptBytes;

    // The part kept begins with the line break found at or after the cut, break included.
    auto expectedStart = (int) cut;
    while (old[expectedStart] != '\r' && old[expectedStart] != '\n')
        ++expectedStart;

    auto kept = old.substring (expectedStart);
    EXPECT_TRUE (text.startsWith (kept + headerText()));
    EXPECT_LE ((juce::int64) kept.length(), AppLogger::maximumKeptBytes);
}

TEST_F (AppLoggerTest, LeavesALogWithoutLineBreaksInItsLastPartUnchanged)
{
    // This is 200 KiB with no line break, so there is nowhere to cut and all the old content stays
    // in front of the header.
    auto old = juce::String::repeatedString ("y", 200 * 1024);
    logFile.getParentDirectory().createDirectory();
    logFile.replaceWithText (old, false, false, nullptr);

    {
        AppLogger logger (logFile);
    }

    auto text = logFile.loadFileAsString();
    EXPECT_TRUE (text.startsWith (old + headerText()));
}

TEST_F (AppLoggerTest, LogLineWritesStampedUtf8LinesOnlyWhileAnInstanceIsCurrent)
{
    // Before any logger exists, and again before makeCurrent, logLine writes nothing.
    logLine ("before");

    auto logger = std::make_unique<AppLogger> (logFile);
    logLine ("not current yet");
    logger->makeCurrent();

    const auto text = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                            "e \xe2\x82\xac 5"));
    auto before = juce::Time::getCurrentTime();
    logLine (text);
    auto after = juce::Time::getCurrentTime();

    // Messages sent through the framework's logger arrive via logMessage and are written without a
    // stamp.
    juce::Logger::setCurrentLogger (logger.get());
    juce::Logger::writeToLog ("framework message");
    juce::Logger::setCurrentLogger (nullptr);

    // Destroying the current logger clears the current pointer, so the later logLine call is
    // dropped.
    logger.reset();
    EXPECT_EQ (AppLogger::getCurrent(), nullptr);
    logLine ("after");

    auto lines = juce::StringArray::fromLines (logFile.loadFileAsString());
    lines.removeEmptyStrings();

    EXPECT_FALSE (lines.contains ("before"));
    EXPECT_EQ (lines.indexOf ("not current yet"), -1);

    // The stamped line is second to last because the framework message came after it. Either stamp
    // is accepted, since a second may pass during the call.
    auto stamped = lines[lines.size() - 2];
    EXPECT_TRUE (stamped == AppLogger::lineTimeStamp (before) + " " + text
                 || stamped == AppLogger::lineTimeStamp (after) + " " + text)
        << stamped;
    EXPECT_EQ (lines[lines.size() - 1], "framework message");

    // Stored as UTF-8 bytes.
    auto data = readAll (logFile);
    const char euro[] = "\xe2\x82\xac";
    // The three bytes named euro must appear as they are in the file, which shows the text is
    // stored as UTF-8.
    EXPECT_NE (std::search (data.begin(), data.end(), euro, euro + 3), data.end());
}

TEST_F (AppLoggerTest, NeverWritesThroughALinkOrIntoAnythingButARegularFile)
{
    auto elsewhere = root.getFolder().getChildFile ("elsewhere");
    auto target = elsewhere.getChildFile ("shadow");
    auto old = numberedLines (2048); // large enough to be trimmed if it were the log

    struct Case
    {
        const char* name;
        std::function<void()> plant;
    };

    // Each case plants a symbolic link, a folder or a FIFO at the log path. The logger must not
    // open it, the shadow file elsewhere must keep its old text, and nothing new may appear beside
    // it.
    const Case cases[] = {
        { "link to a file", [&] { target.createSymbolicLink (logFile, true); } },
        { "link to a missing file", [&] { elsewhere.getChildFile ("new").createSymbolicLink (logFile, true); } },
        { "link to a folder", [&] { elsewhere.createSymbolicLink (logFile, true); } },
        { "folder", [&] { logFile.createDirectory(); } },
        { "pipe without a reader", [&] { ASSERT_EQ (mkfifo (logFile.getFullPathName().toRawUTF8(), 0644), 0); } },
    };

    for (auto& c : cases)
    {
        elsewhere.deleteRecursively();
        target.getParentDirectory().createDirectory();
        target.replaceWithText (old, false, false, nullptr);
        logFile.getParentDirectory().createDirectory();
        c.plant();

        {
            AppLogger logger (logFile);
            EXPECT_FALSE (logger.isOpen()) << c.name;
            logger.logMessage ("root was here");
        }

        EXPECT_EQ (target.loadFileAsString(), old) << c.name;
        EXPECT_EQ (listTree (elsewhere), juce::StringArray ("shadow")) << c.name;

        ::unlink (logFile.getFullPathName().toRawUTF8());
        logFile.deleteRecursively();
    }
}

TEST (AppLoggerTimeStamps, MidnightNoonAndAfternoon)
{
    struct Case
    {
        int hours, minutes, seconds;
        const char* header;
        const char* line;
    };

    // In every row, the header uses a 12-hour clock with am or pm and shows midnight as 12. The
    // line stamp uses a 24-hour clock without hour padding, and minutes and seconds always have
    // two digits.
    const Case cases[] = {
        { 0, 0, 0, "9 Dec 2025 12:00:00am", "9 Dec 2025 0:00:00" },
        { 12, 0, 0, "9 Dec 2025 12:00:00pm", "9 Dec 2025 12:00:00" },
        { 15, 4, 5, "9 Dec 2025 3:04:05pm", "9 Dec 2025 15:04:05" },
        { 9, 30, 59, "9 Dec 2025 9:30:59am", "9 Dec 2025 9:30:59" },
        { 23, 59, 59, "9 Dec 2025 11:59:59pm", "9 Dec 2025 23:59:59" },
    };

    for (auto& c : cases)
    {
        // juce::Time counts months from zero, and the final true selects local time, matching how
        // the stamps read the hour.
        juce::Time t (2025, 11, 9, c.hours, c.minutes, c.seconds, 0, true);
        EXPECT_EQ (AppLogger::headerTimeStamp (t), c.header);
        EXPECT_EQ (AppLogger::lineTimeStamp (t), c.line);
    }
}
