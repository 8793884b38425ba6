#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace juce
{
// JUCE's own message pump; runDispatchLoopUntil exists only where modal loops are permitted.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace settingstest
{
/** Sets an environment variable for the life of the object, then puts the old value back. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const std::optional<std::string>& value)
        : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** A temporary home with XDG_CONFIG_HOME beneath it, so that nothing touches the real one, and
    a running JUCE message thread. */
struct SettingsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::TemporaryFile homeFolder;
    std::optional<ScopedEnvironment> home, configHome;

    void SetUp() override
    {
        ASSERT_TRUE (homeFolder.getFile().createDirectory());
        home.emplace ("HOME", homeFolder.getFile().getFullPathName().toStdString());
        configHome.emplace ("XDG_CONFIG_HOME", configFolder().getFullPathName().toStdString());
    }

    void TearDown() override
    {
        configHome.reset();
        home.reset();
        homeFolder.getFile().deleteRecursively();
    }

    juce::File configFolder() const { return homeFolder.getFile().getChildFile ("config"); }
    juce::File userFile() const { return configFolder().getChildFile ("Lumtak/Ostrel/Ostrel.settings.xml"); }
    juce::File systemFile() const { return homeFolder.getFile().getChildFile ("etc/xdg/Lumtak/Ostrel/Ostrel.settings.xml"); }

    /** Writes a settings file in JUCE's properties XML. */
    static void writeProperties (const juce::File& file, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::XmlElement root ("PROPERTIES");

        for (const auto& [name, value] : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", name);
            e->setAttribute ("val", value);
        }

        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (root.writeTo (file));
    }

    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    static std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** Runs the message loop until the condition holds or the time is up; true when it held. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }
};
} // namespace settingstest
