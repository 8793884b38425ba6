// The plug-in's CLAP entry: one factory that offers one plug-in, Ostrel.

#include "Clap/ClapAbi.h"
#include "Clap/ClapBridge.h"
#include "Clap/DeferredLibraries.h"
#include "OstrelProcessor.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* pluginId = "com.lumtak.ostrel";

const char* const features[] = { "note-effect", nullptr };

const clap::PluginDescriptor descriptor {
    clap::abiVersion,
    pluginId,
    "Ostrel",
    "Lumtak",
    "",
    "",
    "",
    "2.0.0",
    "Ostrel Sequence Generator",
    features,
};

const clap::Plugin* createPlugin (const clap::PluginFactory*, const clap::Host* host, const char* requestedId)
{
    if (host == nullptr || requestedId == nullptr || ! clap::isCompatible (host->clapVersion))
        return nullptr;

    if (std::strcmp (requestedId, pluginId) != 0)
    {
        std::printf ("Warning: CLAP asked for plugin_id '%s' and JuceCLAPWrapper ID is '%s'\n", requestedId, pluginId);
        std::fflush (stdout);
        return nullptr;
    }

    // The libraries a scan leaves unloaded, each found once here on the main thread.
    if (! ostrel::clapentry::bindDeferredLibraries())
        return nullptr;

    return ostrel::clapbridge::createPluginInstance (&descriptor, host, []
    {
        return std::unique_ptr<juce::AudioProcessor> (new OstrelProcessor());
    });
}

const clap::PluginFactory factory {
    [] (const clap::PluginFactory*) -> std::uint32_t { return 1; },
    [] (const clap::PluginFactory*, std::uint32_t index) -> const clap::PluginDescriptor*
    {
        return index == 0 ? &descriptor : nullptr;
    },
    &createPlugin,
};

bool entryInit (const char*) { return true; }
void entryDeinit() {}

const void* entryGetFactory (const char* factoryId)
{
    if (factoryId != nullptr && std::strcmp (factoryId, clap::pluginFactoryId) == 0)
        return &factory;
    return nullptr;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clap::PluginEntry clap_entry {
    clap::abiVersion,
    &entryInit,
    &entryDeinit,
    &entryGetFactory,
};
