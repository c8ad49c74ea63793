#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The sample catalogue that the demo serves through the stand-in service, and the demo's
    own settings, so that a person can try every road of the manager without the company's
    service and without touching the real plug-in folders.

    The catalogue folder gets "revisions.txt", the change logs and the packages; the system
    root (the folder the manager is started with as "--system-root=") gets a settings file
    whose format folders are the defaults below it, all inside the demo folder.
*/
class DemoCatalogue
{
public:
    /** One package of the demo: a product at a revision, on the released or the beta channel.
        Packages that are not published sit in the catalogue's files, ready to be named in
        revisions.txt by hand.
    */
    struct Release
    {
        const char* code;
        int revision;
        enum Channel
        {
            released,
            beta,
            unpublished
        } channel;
    };

    /** The releases of the demo, in the order revisions.txt names them. */
    static juce::Array<Release> releases();

    /** The product whose packages also bring a CLAP file and an LV2 bundle. */
    static constexpr const char* linuxFormatsProduct = "VPLR";

    /** The URI of the LV2 plug-in in that bundle, as hosts list it. */
    static constexpr const char* lv2PluginUri = MFM_DEMO_LV2_URI;

    /** The manager's own revision on the service when no update is to be offered. */
    static constexpr int quietManagerRevision = 399;

    /** The manager's own revision on the service when an update is to be offered. */
    static constexpr int offeredManagerRevision = 401;

    //==============================================================================
    /** Writes the whole catalogue into the folder. Packages that already exist are kept, so a
        second run is quick; revisions.txt and the change logs are written anew.
        Returns an error text, or an empty text on success.
    */
    static juce::String writeCatalogue (const juce::File& catalogueFolder, bool offerManagerUpdate);

    /** Writes the default settings below the system root (what a person already chose there
        stays). Returns the format folders, format by format, as "KEY path" lines for the
        start-up message.
    */
    static juce::StringArray prepareSystemRoot (const juce::File& systemRoot);

    /** Builds the package of a release at the target unless it is already there; signed with the
        stand-in company's key. Returns an error text, or an empty text on success. */
    static juce::String buildPackage (const Release& release, const juce::File& target);

    /** The change-log text of a product, or an empty text when it has none. */
    static juce::String changeLogText (const juce::String& code);

    /** The relative path in files/ of a package. */
    static juce::String packagePath (const Release& release);
};
