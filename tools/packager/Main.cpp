// mfm-package: makes key pairs, builds signed product packages and publishes releases as the
// tree that the company's web server serves.

#include "settings/PluginFormats.h"
#include "tools/packager/PackageBuilder.h"
#include "tools/packager/ServicePublisher.h"

#include <functional>
#include <iostream>
#include <map>

namespace
{
// Shown whole on --help, and after each unreadable command line behind the reason, by usageError.
const char* usage = R"(usage:
  mfm-package --help
  mfm-package new-key KEYFILE
      writes a new 2048-bit key pair (exponent 65537): "public: ..." and "private: ..." lines
  mfm-package build --code CODE --revision N --key KEYFILE --source FOLDER --out FILE.dmg
                    [--fault wrong-volume|bad-description|wrong-digest|not-an-image|twin-names]
                    ITEM...
      ITEM is folder:NAME:TARGETBASES[:TARGETFOLDER] or file:NAME:TARGETBASES[:TARGETFOLDER],
      NAME naming an item of the source folder, TARGETBASES the folders it goes into, joined
      with "," (such as OSXVST3,CLAP): plug-in formats' tokens, or APPDATA for the manager's
      data folder
  mfm-package publish --service-folder FOLDER --base-url https://HOST[/PATH] --release FILE
                      --packages FOLDER [--changelogs FOLDER] [--keep N]
      writes the release as a new tree in FOLDER/trees and points the link FOLDER/current at it
      in one step; the web server serves FOLDER/current (service/nginx/). The packages are
      served at https://HOST[/PATH]/files/NAME.
      --release FILE      lines "PRODUCT CHANNEL REVISION FILE": PRODUCT a code of A-Z, 0-9 and
                          "-" (MFM for the manager), CHANNEL released or beta; each line becomes
                          the answer to LINUX-PRODUCT (LINUX-PRODUCT-BETA for a beta)
      --packages FOLDER   the files the release names (CODE-package-rN.dmg, the manager's .deb)
                          and MD5SUMS, their digests as md5sum wrote them when they were built
      --changelogs FOLDER CODE.txt, each product's change log as the manager reads it
      --keep N            trees kept, the served one included (3); older ones are removed
      Nothing is published when a package is missing, its digest differs from MD5SUMS, a code
      has other characters, a change log has a line the manager would skip, or a package that
      was published before has changed.
)";

/** A command line the program cannot read: the reason and the usage, exit status 2. */
int usageError (const juce::String& text)
{
    std::cerr << text << "\n" << usage;
    return 2;
}

/** A refused or failed command: the reason only, exit status 1. */
int fail (const juce::String& text)
{
    std::cerr << text << "\n";
    return 1;
}

/** A key pair with the public exponent 65537: a small exponent would let a value that is
    never reduced by the modulus be forged from its root. */
void createKeyPair (juce::RSAKey& publicKey, juce::RSAKey& privateKey)
{
    // The exponent is fixed, and the loop below draws primes until they suit it.
    const juce::BigInteger e (65537);

    for (;;)
    {
        // Two independent 1024-bit probable primes, each tested with certainty 30 and no extra
        // random seeds.
        auto p = juce::Primes::createProbablePrime (1024, 30, nullptr, 0);
        auto q = juce::Primes::createProbablePrime (1024, 30, nullptr, 0);
        const auto n = p * q;
        const auto phi = (p - 1) * (q - 1);

        // A pair is drawn again when the primes are equal, when their product has 2047 bits rather
        // than 2048 (highest bit index 2047), or when phi shares a factor with e, since e would
        // then have no inverse.
        if (p == q || n.getHighestBit() != 2047 || ! phi.findGreatestCommonDivisor (e).isOne())
            continue;

        // d is the inverse of e modulo phi, so applying d undoes e; each RSAKey is built from
        // "exponent,modulus" in hexadecimal.
        auto d = e;
        d.inverseModulo (phi);
        publicKey = juce::RSAKey (e.toString (16) + "," + n.toString (16));
        privateKey = juce::RSAKey (d.toString (16) + "," + n.toString (16));
        return;
    }
}

// Writes both keys in the lines that PackageBuilder::readSigningKey looks for.
int newKey (const juce::File& keyFile)
{
    juce::RSAKey publicKey, privateKey;
    createKeyPair (publicKey, privateKey);

    const auto text = "public: " + publicKey.toString() + "\nprivate: " + privateKey.toString() + "\n";

    // The file is replaced whole, as 8-bit text with no byte-order mark and \n line ends.
    if (! keyFile.replaceWithText (text, false, false, "\n"))
        return fail ("Cannot write " + keyFile.getFullPathName());

    // Only the public key is printed; the private one stays in the file alone.
    std::cout << "public: " << publicKey.toString() << "\n";
    return 0;
}

/** The first target base of the list that the manager does not know, or an empty text. The
    manager skips such a token without a word, so a package would silently lack the item. */
juce::String unknownTargetBase (const juce::String& targetBases)
{
    // Each comma-separated token has to be a plug-in format's token or the machine data token:
    // "OSXVST3,FOO" gives "FOO".
    for (auto& token : juce::StringArray::fromTokens (targetBases, ",", ""))
        if (findPluginFormat (token) == nullptr && token != machineDataToken)
            return token;

    return {};
}

// Reads folder:NAME:TARGETBASES[:TARGETFOLDER]. Since it splits at every colon, a name or folder
// containing a colon gives too many parts and is refused.
bool parseItem (const juce::String& text, PackageItem& item)
{
    auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.size() < 3 || parts.size() > 4 || (parts[0] != "folder" && parts[0] != "file"))
        return false;

    item.isFolder = parts[0] == "folder";
    item.name = parts[1];
    item.targetBase = parts[2];
    // With three parts, parts[3] is out of range and StringArray gives an empty text, so no target
    // folder is set.
    item.targetFolder = parts[3];
    // An empty name is refused even when the form fits.
    return item.name.isNotEmpty();
}

// Reads the options in any order, each value being the next argument and a repeated option keeping
// its last value; every other argument must be an item. All complaints about the command line are
// usage errors with status 2, and only key or build trouble gives status 1.
int build (const juce::StringArray& args)
{
    juce::String code, keyPath, sourcePath, outPath, faultName;
    int revision = 0;
    juce::Array<PackageItem> items;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // An option at the end with no value is not taken as an option: it falls through to
        // parseItem, fails there, and is reported as unreadable.
        const bool hasValue = i + 1 < args.size();

        if (a == "--code" && hasValue)
            code = args[++i];
        else if (a == "--revision" && hasValue)
            revision = args[++i].getIntValue();
        else if (a == "--key" && hasValue)
            keyPath = args[++i];
        else if (a == "--source" && hasValue)
            sourcePath = args[++i];
        else if (a == "--out" && hasValue)
            outPath = args[++i];
        else if (a == "--fault" && hasValue)
            faultName = args[++i];
        else if (PackageItem item; parseItem (a, item))
        {
            // A token the manager does not know is refused here, together with the list of the
            // known ones.
            if (const auto unknown = unknownTargetBase (item.targetBase); unknown.isNotEmpty())
            {
                juce::StringArray known;

                for (auto& format : pluginFormats)
                    known.add (juce::String (format.token) + " (" + format.label + ")");

                known.add (juce::String (machineDataToken) + " (the manager's data)");
                return usageError ("Unknown target base \"" + unknown + "\" in \"" + a + "\"; the target bases are "
                                   + known.joinIntoString (", "));
            }

            items.add (item);
        }
        else
            return usageError ("Cannot read the argument \"" + a + "\"");
    }

    // getIntValue gives 0 for a text that is no number, so a missing or unreadable revision is
    // caught by revision <= 0.
    if (code.isEmpty() || revision <= 0 || keyPath.isEmpty() || sourcePath.isEmpty() || outPath.isEmpty())
        return usageError ("--code, --revision, --key, --source and --out are all needed");

    // The empty name stands for no --fault, so a build without it maps to PackageFault::none; any
    // other name must be one of these.
    const std::map<juce::String, PackageFault> faults { { "", PackageFault::none },
                                                        { "wrong-volume", PackageFault::wrongVolumeName },
                                                        { "bad-description", PackageFault::unparsableDescription },
                                                        { "wrong-digest", PackageFault::wrongDigest },
                                                        { "not-an-image", PackageFault::notADiskImage },
                                                        { "twin-names", PackageFault::twinNames } };
    const auto fault = faults.find (faultName);

    if (fault == faults.end())
        return usageError ("Unknown fault \"" + faultName + "\"");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The key path is resolved against the working directory; an invalid key means the file or its
    // private: line is missing.
    const auto key = PackageBuilder::readSigningKey (cwd.getChildFile (keyPath));

    if (! key.isValid())
        return fail ("No private key in " + keyPath);

    PackageBuilder builder (code, revision, key);
    builder.setFault (fault->second);

    // Items keep their command-line order, which becomes the order of the description.
    for (auto& item : items)
        builder.addItem (item);

    const auto out = cwd.getChildFile (outPath);
    const auto result = builder.build (cwd.getChildFile (sourcePath), out);

    if (result.failed())
        return fail (result.getErrorMessage());

    std::cout << out.getFullPathName() << "\n";
    return 0;
}
// Each option takes the following argument through the takes table; an unknown option or a missing
// or empty value is a usage error. The required options and --keep are checked only after all
// arguments are read.
int publish (const juce::StringArray& args)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    ServicePublisher::Options options;
    // The default number of trees is held as text so that it passes the same check as a given
    // --keep.
    juce::String keep = juce::String (options.treesKept);

    const std::map<juce::String, std::function<void (const juce::String&)>> takes {
        { "--service-folder", [&] (auto& v) { options.serviceFolder = cwd.getChildFile (v); } },
        { "--base-url", [&] (auto& v) { options.baseUrl = v; } },
        { "--release", [&] (auto& v) { options.releaseFile = cwd.getChildFile (v); } },
        { "--packages", [&] (auto& v) { options.packagesFolder = cwd.getChildFile (v); } },
        { "--changelogs", [&] (auto& v) { options.changeLogsFolder = cwd.getChildFile (v); } },
        { "--keep", [&] (auto& v) { keep = v; } }
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto option = takes.find (args[i]);

        if (option == takes.end() || i + 1 >= args.size() || args[i + 1].isEmpty())
            return usageError ("Cannot read the argument \"" + args[i] + "\"");

        // A repeated option keeps its last value.
        option->second (args[++i]);
    }

    // Each of these has to be set; only --changelogs may be left out.
    if (options.serviceFolder == juce::File() || options.baseUrl.isEmpty() || options.releaseFile == juce::File()
        || options.packagesFolder == juce::File())
        return usageError ("--service-folder, --base-url, --release and --packages are all needed");

    // --keep must be one to three digits and at least 1: "0" and "1000" are refused, and "007"
    // gives 7.
    if (! keep.containsOnly ("0123456789") || keep.length() > 3 || keep.getIntValue() < 1)
        return usageError ("--keep takes a number of trees from 1");

    options.treesKept = keep.getIntValue();
    ServicePublisher::Summary summary;
    const auto result = ServicePublisher::publish (options, &summary);

    // On failure the reason is printed with the prefix, and nothing from the summary is shown.
    if (result.failed())
        return fail ("Nothing was published: " + result.getErrorMessage());

    std::cout << "Published " << summary.tree.getFullPathName() << ": " << summary.answers << " answer(s), "
              << summary.packages << " package(s), " << summary.changeLogs << " change log(s); " << summary.carried
              << " package(s) of the tree before kept for answers fetched before\n";
    return 0;
}
} // namespace

// The command is the first argument; the rest are handed on as a new array without it.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    // --help or -h anywhere wins over any command, so "build ... -h" prints the usage with status
    // 0.
    if (args.contains ("--help") || args.contains ("-h") || (args.size() == 1 && args[0] == "help"))
    {
        std::cout << usage;
        return 0;
    }

    // new-key needs exactly one argument, the key file; any other count ends in the
    // unknown-command message below.
    if (args.size() == 2 && args[0] == "new-key")
        return newKey (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    // build needs at least one argument after it, while publish is passed on even with none and
    // then reports the options it needs.
    if (args.size() > 1 && args[0] == "build")
        return build (juce::StringArray (args.begin() + 1, args.size() - 1));

    if (args.size() > 0 && args[0] == "publish")
        return publish (juce::StringArray (args.begin() + 1, args.size() - 1));

    return usageError (args.isEmpty() ? "No command given" : "Unknown command \"" + args[0] + "\"");
}
