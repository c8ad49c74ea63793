// mfm-standin: runs the stand-in of the company's service until SIGINT or SIGTERM.

#include "tools/standin/StandInService.h"

#include <csignal>
#include <iostream>
#include <map>

#include <pthread.h>

namespace
{
constexpr const char* usage = "usage: mfm-standin --catalogue DIR --certificate CERT.pem --key KEY.pem "
                              "[--port N] [--url-file FILE] [--close-connections]";

/** Switches that take no value. */
constexpr const char* closeConnectionsSwitch = "--close-connections";

/** Options as "--name VALUE" or "--name=VALUE", switches alone; false on anything else. */
bool parseOptions (int argc, char** argv, std::map<juce::String, juce::String>& options)
{
    static const juce::StringArray known { "--catalogue", "--certificate", "--key", "--port", "--url-file" };

    for (int i = 1; i < argc; ++i)
    {
        juce::String item (juce::CharPointer_UTF8 (argv[i]));
        auto name = item.upToFirstOccurrenceOf ("=", false, false);

        if (item == closeConnectionsSwitch)
        {
            options[item] = "1";
            continue;
        }

        if (! known.contains (name))
            return false;

        if (item.containsChar ('='))
            options[name] = item.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < argc)
            options[name] = juce::String (juce::CharPointer_UTF8 (argv[++i]));
        else
            return false;
    }

    return true;
}

juce::File fileOption (const std::map<juce::String, juce::String>& options, const char* name)
{
    auto found = options.find (name);

    if (found == options.end() || found->second.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (found->second);
}

int fail (const juce::String& message)
{
    std::cerr << "mfm-standin: " << message << std::endl;
    return 2;
}

/** Replaces the file's content in one step, so a reader never sees half a line. */
bool writeAtomically (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithText (text, false, false, nullptr)
           && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    std::map<juce::String, juce::String> options;

    if (! parseOptions (argc, argv, options))
        return fail (usage);

    auto catalogue = fileOption (options, "--catalogue");
    auto certificate = fileOption (options, "--certificate");
    auto key = fileOption (options, "--key");
    auto urlFile = fileOption (options, "--url-file");
    auto portText = options.count ("--port") > 0 ? options["--port"] : juce::String ("0");

    if (! catalogue.isDirectory())
        return fail ("no catalogue folder: " + catalogue.getFullPathName() + "\n" + usage);

    if (! certificate.existsAsFile() || ! key.existsAsFile())
        return fail ("the certificate and its key must be PEM files\n" + juce::String (usage));

    if (! portText.containsOnly ("0123456789") || portText.isEmpty() || portText.getIntValue() > 65535)
        return fail ("not a port number: " + portText);

    // The service's threads inherit this mask, so the stop signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    StandInService service (catalogue, { certificate, key });
    service.setClosesConnections (options.count (closeConnectionsSwitch) > 0);

    if (! service.start (portText.getIntValue()))
        return fail ("could not listen on 127.0.0.1 port " + portText);

    // The address file is in place before the address is printed, so whoever reads the
    // printed line finds the file too.
    if (urlFile != juce::File() && ! writeAtomically (urlFile, service.getBaseUrl() + "\n"))
    {
        service.stop();
        return fail ("could not write " + urlFile.getFullPathName());
    }

    std::cout << service.getBaseUrl() << std::endl;

    int received = 0;
    sigwait (&stopSignals, &received);

    service.stop();
    return 0;
}
