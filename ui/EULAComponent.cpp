#include "ui/EULAComponent.h"

#include "ui/Artwork.h"

EULAComponent::EULAComponent()
{
    agreementEditor.setMultiLine (true, true);
    agreementEditor.setReturnKeyStartsNewLine (false);
    agreementEditor.setReadOnly (true);
    agreementEditor.setScrollbarsShown (true);
    agreementEditor.setCaretVisible (false);
    agreementEditor.setPopupMenuEnabled (false);
    addAndMakeVisible (agreementEditor);

    agreeButton.setButtonText ("I agree");
    agreeButton.addListener (this);
    addAndMakeVisible (agreeButton);

    titleLabel.setFont (juce::Font (18.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setEditable (false, false, false);
    titleLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    titleLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (titleLabel);

    // It covers the whole window at start-up: what lies below is not drawn until it goes.
    setOpaque (true);
    setSize (600, 400);

    // Laid out once at the editor's width: set before the editor has one, the text was first
    // broken into lines a pixel wide, character by character.
    agreementEditor.setText (Artwork::agreementText(), false);
}

EULAComponent::~EULAComponent()
{
    agreeButton.removeListener (this);
}

//==============================================================================
void EULAComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void EULAComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    titleLabel.setBounds (50, 50, juce::jmax (0, width - 100), 30);
    agreementEditor.setBounds (70, 100, juce::jmax (0, width - 140), juce::jmax (0, height - 210));
    agreeButton.setBounds (50, agreementEditor.getBottom() + 30, juce::jmax (0, width - 100), 30);
}

void EULAComponent::buttonClicked (juce::Button* button)
{
    if (button == &agreeButton)
        setVisible (false);
}
