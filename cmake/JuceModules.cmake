# JUCE comes from Debian's juce-modules-source package. Its modules are compiled once, into the
# static library mfm_juce, which every other target links instead of compiling them again.

find_package (JUCE 7.0.5 CONFIG REQUIRED)

add_library (mfm_juce STATIC)

target_link_libraries (mfm_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE decodes images with the system's libpng and libjpeg.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions (mfm_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        # The program's requests go through its own client (service/HttpsClient) on
        # libcurl; JUCE's URL streams are left without it.
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STANDALONE_APPLICATION=1
        # The authorization failure box is shown synchronously before the message loop starts.
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:mfm_juce,COMPILE_DEFINITIONS>)

# Parts of JUCE use calls that newer system headers mark as deprecated; that is JUCE's
# business, not ours, and would only bury our own warnings.
target_compile_options (mfm_juce PRIVATE -Wno-deprecated-declarations)

if (MFM_SANITIZE)
    # JUCE 7.0.5 copies empty memory blocks with memcpy (nullptr, nullptr, 0), for example
    # whenever a juce::URL is assigned; harmless, but it would halt every sanitized run.
    # Only that check is left out, and only for JUCE's own sources.
    target_compile_options (mfm_juce PRIVATE -fno-sanitize=nonnull-attribute)
endif()

target_include_directories (mfm_juce INTERFACE $<TARGET_PROPERTY:mfm_juce,INCLUDE_DIRECTORIES>)

set_target_properties (mfm_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
