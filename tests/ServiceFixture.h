#pragma once

#include <gtest/gtest.h>

#include "service/ServiceAddresses.h"
#include "tests/TemporaryRoot.h"
#include "tools/standin/StandInService.h"

//==============================================================================
/**
    A fixture for tests that talk to the company's service: a stand-in service on 127.0.0.1,
    reached over HTTPS, with its catalogue in a temporary folder, and the program's service
    host and web site pointed at it.

    The program's HTTPS client trusts only the system's trust store, so these tests need the
    test certificate authority mounted into it (tests/service/run-with-test-trust.sh, which
    CTest uses for every test). Without it the test fails and says so: it is never skipped.

    A fixture that derives from this one and has its own SetUp calls ServiceFixture::SetUp()
    first and returns when IsSkipped() or HasFatalFailure().
*/
class ServiceFixture : public ::testing::Test
{
public:
    /** The folder of the test certificates when the test trust is in place, else an invalid File. */
    static juce::File getTestTrustFolder()
    {
        auto folder = juce::SystemStats::getEnvironmentVariable ("MFM_TEST_TRUST", {});
        return juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File();
    }

    static StandInService::Certificate getTestCertificate()
    {
        auto folder = getTestTrustFolder();
        return { folder.getChildFile ("server.pem"), folder.getChildFile ("server-key.pem") };
    }

    static juce::String whyUntrusted()
    {
        return "HTTPS to the stand-in service is not trusted in this process: run it through "
               "tests/service/run-with-test-trust.sh " MFM_TEST_TRUST_DIR " (CTest does)";
    }

protected:
    void SetUp() override
    {
        if (getTestTrustFolder() == juce::File())
            FAIL() << whyUntrusted();

        catalogue.getChildFile ("files").createDirectory();
        catalogue.getChildFile ("changelogs").createDirectory();
        catalogue.getChildFile ("revisions.txt").create();

        service = std::make_unique<StandInService> (catalogue, getTestCertificate());
        ASSERT_TRUE (service->start()) << "the stand-in service could not listen on 127.0.0.1";

        addresses = std::make_unique<ScopedServiceAddresses> (
            ServiceAddresses { service->getBaseUrl(), service->getBaseUrl() });
    }

    //==============================================================================
    /** Appends a line to revisions.txt; a later line for the same code replaces an earlier one. */
    void addRevision (const juce::String& requestCode, int revision, const juce::String& relativePath)
    {
        catalogue.getChildFile ("revisions.txt")
            .appendText (requestCode + " " + juce::String (revision) + " " + relativePath + "\n", false, false,
                         nullptr);
    }

    /** Writes a file that the service serves at "/files/" + relativePath. */
    juce::File addFile (const juce::String& relativePath, const juce::MemoryBlock& bytes)
    {
        auto file = catalogue.getChildFile ("files").getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File addFile (const juce::String& relativePath, const juce::String& text)
    {
        return addFile (relativePath, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    /** The change log that the web site answers for a product code. */
    void addChangeLog (const juce::String& productCode, const juce::String& text)
    {
        catalogue.getChildFile ("changelogs")
            .getChildFile (productCode + ".txt")
            .replaceWithText (text, false, false, nullptr);
    }

    //==============================================================================
    TemporaryRoot root;
    juce::File catalogue = root.getFolder().getChildFile ("catalogue");
    std::unique_ptr<StandInService> service;
    std::unique_ptr<ScopedServiceAddresses> addresses;
};
