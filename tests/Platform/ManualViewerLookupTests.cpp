// Where the manual's page viewer is found: an installed plug-in, away from any build tree, finds
// the program installed next to its resources folder.

#include "Platform/Paths.h"
#include "Platform/WebView.h"
#include "Settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace ostrel::platform;

using settingstest::ScopedEnvironment;

TEST (ManualViewerLookup, AnInstalledViewerBesideTheResourcesIsFound)
{
    const juce::TemporaryFile folder;
    const auto product = folder.getFile();
    const auto resources = product.getChildFile ("Resources");
    ASSERT_TRUE (resources.createDirectory());
    const ScopedEnvironment chosen ("OSTREL_MANUAL_VIEWER", std::nullopt);
    const ScopedEnvironment installedResources ("OSTREL_RESOURCES_DIR", resources.getFullPathName().toStdString());
    ASSERT_EQ (resourcesFolder(), resources);

    const auto viewer = product.getChildFile ("ostrel-manual-viewer");
    ASSERT_TRUE (viewer.replaceWithText ("#!/bin/sh\n"));
    // Not executable: not a program to start.
    ASSERT_TRUE (viewer.setExecutePermission (false));
    EXPECT_NE (WebView::programFile(), viewer);

    ASSERT_TRUE (viewer.setExecutePermission (true));
    EXPECT_EQ (WebView::programFile().getFullPathName(), viewer.getFullPathName());

    // The variable still chooses first.
    {
        const ScopedEnvironment none ("OSTREL_MANUAL_VIEWER", std::string ("/nonexistent/ostrel-manual-viewer"));
        EXPECT_EQ (WebView::programFile(), juce::File());
    }
    EXPECT_TRUE (product.deleteRecursively());
}
