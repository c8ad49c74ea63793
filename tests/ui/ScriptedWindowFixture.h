#pragma once

#include "app/ManagerRun.h"
#include "tests/FakeStartMode.h"
#include "tests/ServiceFixture.h"
#include "tests/ui/OnScreen.h"
#include "tests/ui/ScriptedJobBodies.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainComponent.h"

//==============================================================================
/**
    The real start-up and main component as the privileged instance, its engine running scripted job
    bodies, its online check answered by the stand-in service on loopback.

    The component's own timer is stopped: tests call tick() so that every step of the
    progress display happens when the test says.
*/
class ScriptedWindowTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        startMode.parameters = { PrivilegedLauncher::marker };
    }

    void start()
    {
        auto scripted = std::make_unique<ScriptedJobBodies>();
        bodies = scripted.get();
        run = std::make_unique<ManagerRun> (std::move (scripted));
        main = &run->getContent();
        main->openPage = [] (const juce::String&) {};
        main->stopTimer();
    }

    /** Starts and lets the start-up jobs (update check, then refresh) run to their end. */
    void startAndSettle()
    {
        start();
        settle();
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            main->timerCallback();
    }

    void waitForEngine()
    {
        ASSERT_NE (main->getEngine(), nullptr);
        ASSERT_TRUE (main->getEngine()->waitForThreadToExit (30000));
    }

    /** Ticks until the engine is idle and every finished job has been reported. */
    void settle()
    {
        for (int i = 0; i < 20; ++i)
        {
            waitForEngine();
            tick();

            if (! main->getEngine()->isThreadRunning() && nothingToReport())
                return;
        }

        FAIL() << "the window never settled";
    }

    bool nothingToReport() const
    {
        for (auto kind : allJobKinds)
            if (main->getJobProgress (kind) != 0.0f)
                return false;

        return true;
    }

    /** Puts the window on screen and clicks "I agree", as a person must before anything else. */
    OnScreen& showAndAgree()
    {
        screen = std::make_unique<OnScreen> (*main);
        auto& agreement = child ("eULAComponent");
        screen->click (*UiTest::child<juce::Button> (agreement, "new button"));
        return *screen;
    }

    //==============================================================================
    template <typename ComponentType = juce::Component>
    ComponentType& child (const char* name)
    {
        auto* c = UiTest::child<ComponentType> (*main, name);
        EXPECT_NE (c, nullptr) << name;
        return *c;
    }

    DialogComponent& dialog() { return child<DialogComponent> ("dialogComponent"); }
    ProgressComponent& progress() { return child<ProgressComponent> ("progressComponent"); }
    ProductList& productList() { return child<ProductList> ("ProductList"); }
    SettingsComponent& settings() { return child<SettingsComponent> ("settingsComponent"); }

    juce::String dialogHeader() { return UiTest::child<juce::Label> (dialog(), "headerLabel")->getText(); }
    juce::String dialogText() { return UiTest::child<juce::Label> (dialog(), "messageLabel")->getText(); }
    juce::Button& yesButton() { return *UiTest::child<juce::Button> (dialog(), "yesButton"); }
    juce::Button& noButton() { return *UiTest::child<juce::Button> (dialog(), "noButton"); }
    juce::String progressTitle() { return UiTest::child<juce::Label> (progress(), "headerLabel")->getText(); }

    static juce::String nameOf (int productId) { return ProductTable::getRow (productId).displayName; }
    static juce::String codeOf (int productId) { return ProductTable::getRow (productId).code; }

    FakeStartMode startMode { root.getFolder() };
    ScriptedJobBodies* bodies = nullptr;
    std::unique_ptr<ManagerRun> run;
    MainComponent* main = nullptr;
    std::unique_ptr<OnScreen> screen;
};
