// mfm-package: builds signed product packages for the stand-in service, demos and tests.

#include "tools/packager/PackageBuilder.h"

#include <iostream>
#include <map>

namespace
{
const char* usage = R"(usage:
  mfm-package new-key KEYFILE
      writes a new 2048-bit key pair (exponent 65537): "public: ..." and "private: ..." lines
  mfm-package build --code CODE --revision N --key KEYFILE --source FOLDER --out FILE.dmg
                    [--fault wrong-volume|bad-description|wrong-digest|not-an-image]
                    ITEM...
      ITEM is folder:NAME:TARGETBASES[:TARGETFOLDER] or file:NAME:TARGETBASES[:TARGETFOLDER],
      NAME naming an item of the source folder, TARGETBASES such as OSXVST,OSXVST3
)";

int fail (const juce::String& text)
{
    std::cerr << text << "\n" << usage;
    return 1;
}

/** A key pair with the public exponent 65537: a small exponent would let a value that is
    never reduced by the modulus be forged from its root. */
void createKeyPair (juce::RSAKey& publicKey, juce::RSAKey& privateKey)
{
    const juce::BigInteger e (65537);

    for (;;)
    {
        auto p = juce::Primes::createProbablePrime (1024, 30, nullptr, 0);
        auto q = juce::Primes::createProbablePrime (1024, 30, nullptr, 0);
        const auto n = p * q;
        const auto phi = (p - 1) * (q - 1);

        if (p == q || n.getHighestBit() != 2047 || ! phi.findGreatestCommonDivisor (e).isOne())
            continue;

        auto d = e;
        d.inverseModulo (phi);
        publicKey = juce::RSAKey (e.toString (16) + "," + n.toString (16));
        privateKey = juce::RSAKey (d.toString (16) + "," + n.toString (16));
        return;
    }
}

int newKey (const juce::File& keyFile)
{
    juce::RSAKey publicKey, privateKey;
    createKeyPair (publicKey, privateKey);

    const auto text = "public: " + publicKey.toString() + "\nprivate: " + privateKey.toString() + "\n";

    if (! keyFile.replaceWithText (text, false, false, "\n"))
        return fail ("Cannot write " + keyFile.getFullPathName());

    std::cout << "public: " << publicKey.toString() << "\n";
    return 0;
}

bool parseItem (const juce::String& text, PackageItem& item)
{
    auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.size() < 3 || parts.size() > 4 || (parts[0] != "folder" && parts[0] != "file"))
        return false;

    item.isFolder = parts[0] == "folder";
    item.name = parts[1];
    item.targetBase = parts[2];
    item.targetFolder = parts[3];
    return item.name.isNotEmpty();
}

int build (const juce::StringArray& args)
{
    juce::String code, keyPath, sourcePath, outPath, faultName;
    int revision = 0;
    juce::Array<PackageItem> items;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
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
            items.add (item);
        else
            return fail ("Cannot read the argument \"" + a + "\"");
    }

    if (code.isEmpty() || revision <= 0 || keyPath.isEmpty() || sourcePath.isEmpty() || outPath.isEmpty())
        return fail ("--code, --revision, --key, --source and --out are all needed");

    const std::map<juce::String, PackageFault> faults { { "", PackageFault::none },
                                                        { "wrong-volume", PackageFault::wrongVolumeName },
                                                        { "bad-description", PackageFault::unparsableDescription },
                                                        { "wrong-digest", PackageFault::wrongDigest },
                                                        { "not-an-image", PackageFault::notADiskImage } };
    const auto fault = faults.find (faultName);

    if (fault == faults.end())
        return fail ("Unknown fault \"" + faultName + "\"");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto key = PackageBuilder::readSigningKey (cwd.getChildFile (keyPath));

    if (! key.isValid())
        return fail ("No private key in " + keyPath);

    PackageBuilder builder (code, revision, key);
    builder.setFault (fault->second);

    for (auto& item : items)
        builder.addItem (item);

    const auto out = cwd.getChildFile (outPath);
    const auto result = builder.build (cwd.getChildFile (sourcePath), out);

    if (result.failed())
        return fail (result.getErrorMessage());

    std::cout << out.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.size() == 2 && args[0] == "new-key")
        return newKey (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() > 1 && args[0] == "build")
        return build (juce::StringArray (args.begin() + 1, args.size() - 1));

    return fail ("");
}
