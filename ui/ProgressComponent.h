#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/TransferStatus.h"

//==============================================================================
/** Hears the progress overlay's cancel button. */
class ProgressComponentListener
{
public:
    virtual ~ProgressComponentListener() = default;

    /** The user asked for the running job to stop. */
    virtual void progressCancelled() = 0;
};

//==============================================================================
/**
    Shows a running job as a pie that fills clockwise from twelve o'clock on a black disc,
    with the company logo over it, a title above and a cancel button below. While the job
    downloads, a line under the pie tells how much has arrived, of how much, and how fast.

    The lock guards the shown kind, fraction, pie and the creep value that the window's
    timer keeps here; the lock is re-entrant, so the timer may hold it around setProgress.
*/
class ProgressComponent : public juce::Component, public juce::Button::Listener
{
public:
    ProgressComponent();
    ~ProgressComponent() override;

    //==============================================================================
    /** Shows the given fraction (0 to 1) of the job kind's progress under the title. */
    void setProgress (int jobKind, float fraction, const juce::String& title);

    int getJobKind() const;
    float getShownFraction() const;

    /** Shows the download's line under the pie; a status that is not running hides it. */
    void setTransfer (const TransferStatus& status);
    juce::String getTransferText() const { return transferLabel.getText(); }

    /** The line for a download: "412 MB of 1,024 MB · 58 MB/s"; the total and the rate are
        left out while unknown. */
    static juce::String describeTransfer (const TransferStatus& status);

    /** A value kept for the window's smoothing of slow jobs; the overlay does not use it. */
    float getCreep() const;
    void setCreep (float newCreep);

    juce::CriticalSection& getLock() const noexcept { return lock; }

    void addListener (ProgressComponentListener* listener) { listeners.add (listener); }
    void removeListener (ProgressComponentListener* listener) { listeners.remove (listener); }

    /** The square of the pie within an overlay of the given size; the disc is 5 pixels larger all round. */
    static juce::Rectangle<float> getPieArea (int overlayWidth, int overlayHeight);

    static constexpr juce::uint32 pieColour = 0xff52c6e3;
    static constexpr juce::uint32 logoColour = 0xfff5f5f5;
    static constexpr juce::uint32 transferTextColour = 0xff505050;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    //==============================================================================
    void rebuildPie();

    juce::ListenerList<ProgressComponentListener> listeners;

    mutable juce::CriticalSection lock;
    float shownFraction = 0.0f;
    int jobKind = -1;
    float creep = 0.0f;
    juce::Path pie;

    std::unique_ptr<juce::Drawable> logo;
    bool logoRead = false;
    juce::TextButton cancelButton { "cancelButton" };
    juce::Label headerLabel { "headerLabel", "label text" };
    juce::Label transferLabel { "transferLabel", {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressComponent)
};
