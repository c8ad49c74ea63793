#include "app/CommandLine.h"
#include "app/MistFoldManagerApplication.h"
#include "core/TextOfBytes.h"
#include "platform/DesktopDisplay.h"
#include "platform/UserSession.h"
#include "service/CurlLibrary.h"

#include <cstring>
#include <iostream>

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    // The HTTPS client's library opens on another thread while the framework's desktop waits
    // for the child process that tells it the desktop's theme and the window is built; the
    // online check before the window is the first to need it. The display is opened first (the
    // X libraries with it): on two cores, loading the library beside it slowed each exchange
    // with the display server, and only one thread at a time loads libraries.
    DesktopDisplay::whyNoDisplay();
    CurlLibrary::openInBackground();
    return new MistFoldManagerApplication();
}
} // namespace

// The program's own entry, ahead of the framework's: "--help", "--version" and unknown options
// are answered without a display and without asking for rights, and the paths among the
// arguments are made absolute before anything may hand them to a privileged copy, which
// pkexec starts in root's home folder.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (textOfBytes (argv[i], std::strlen (argv[i])));

    const auto programName = juce::File (textOfBytes (argv[0], std::strlen (argv[0]))).getFileName();
    const auto options = ProgramOptions::read (arguments);

    switch (options.action)
    {
        case ProgramOptions::Action::showHelp:
            std::cout << ProgramOptions::usage (programName) << std::flush;
            return 0;

        case ProgramOptions::Action::showVersion:
            std::cout << ProgramOptions::versionLine() << std::flush;
            return 0;

        case ProgramOptions::Action::reportUnknownOption:
            std::cerr << programName << ": unknown option " << options.unknownOption << "\n"
                      << ProgramOptions::usage (programName) << std::flush;
            return ProgramOptions::unknownOptionStatus;

        case ProgramOptions::Action::start:
            break;
    }

    std::vector<std::string> words { argv[0] };

    for (auto& argument : withAbsolutePaths (arguments, juce::File::getCurrentWorkingDirectory()))
        words.push_back (argument.toStdString());

    std::vector<const char*> startArguments;

    for (auto& word : words)
        startArguments.push_back (word.c_str());

    startArguments.push_back (nullptr);

    UserSession::takeDisplayCookie();

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main ((int) words.size(), startArguments.data());
}
