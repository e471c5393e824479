/*
 * Keeps a two-level table, interface name to plugin name to registration record, and hands out the
 * instances those records supply. Register fills the table; the lookups set each instance's
 * pluginData before returning it, which is what lets TPlugin::GetPluginName answer with the
 * registered name. The table stores the record pointers as given, so a record must outlive its
 * entry.
 */
#include "core/system/plugin.h"

#include "core/system/fatal.h"
#include "core/system/log.h"

namespace
{
// Registered at start: the name reported for a plugin instance without registration.
struct TPluginNames
{
    TPluginNames() { TName("<invalid plugin>"); }
};
TPluginNames gPluginNames;
}  // namespace

TName TPlugin::GetPluginName() const
{
    // Flag 0 computes the hash only and leaves the name manager untouched.
    if (!pluginData)
        return TName("<invalid plugin>", 0);
    return pluginData->GetPluginName();
}

TPluginManager::TPluginManager()
{
}

int TPluginManager::Register(TPluginData* data)
{
    if (!data)
        return 1;
    TName interfaceName = data->GetInterfaceName();
    TName pluginName = data->GetPluginName();
    int i = interfaces.Find(interfaceName);
    // Only a new name can hit the limit: with 64 interfaces present, a further plugin for one of
    // them still goes in.
    if (i < 0 && interfaces.GetCount() >= kMaxInterfaces)
    {
        LogError("TPluginManager::Register", "too many interfaces: plugin '%s'::'%s' refused", pluginName.GetString(),
                 interfaceName.GetString());
        return 1;
    }
    TPluginSet& plugins = interfaces.FindOrAdd(interfaceName).plugins;
    // A newly added interface has no plugins, so a refusal here never leaves an empty interface
    // behind.
    int k = plugins.Find(pluginName);
    if (k < 0 && plugins.GetCount() >= kMaxPlugins)
    {
        LogError("TPluginManager::Register", "too many plugins: plugin '%s'::'%s' refused", pluginName.GetString(),
                 interfaceName.GetString());
        return 1;
    }
    plugins.FindOrAdd(pluginName) = data;
    return 0;
}

TPlugin* TPluginManager::_CreatePlugin(TName interfaceName, TName pluginName)
{
    TInterface* entry = interfaces.FindValue(interfaceName);
    if (!entry)
        return nullptr;
    TPluginData** slot = entry->plugins.FindValue(pluginName);
    if (!slot || !*slot)
        return nullptr;
    // Nothing is allocated here: a record made by ONDA_REGISTER_PLUGIN returns its one static
    // instance each time, so callers share it and must not delete it.
    TPlugin* instance = (*slot)->GetInstance();
    if (instance)
        instance->pluginData = *slot;
    return instance;
}

TPlugin* TPluginManager::CreatePlugin(TName interfaceName, TName pluginName)
{
    TPlugin* instance = _CreatePlugin(interfaceName, pluginName);
    if (!instance)
        __Abort("plugin", __FILE__, 151, "plugin '%s'::'%s' not found", pluginName.GetString(),
                interfaceName.GetString());
    return instance;
}

int TPluginManager::CreatePlugins(TName interfaceName, TPlugin** array, int size)
{
    TInterface* entry = interfaces.FindValue(interfaceName);
    if (!entry)
        return 0;
    int n = entry->plugins.GetCount();
    // Lets a caller ask for the count first, then call again with an array of that size.
    if (!array || size == 0)
        return n;
    if (size < n)
        return 0;
    for (int i = 0; i < n; ++i)
    {
        TPluginData* data = entry->plugins[i].value;
        TPlugin* instance = data ? data->GetInstance() : nullptr;
        if (instance)
            instance->pluginData = data;
        // A record without an instance leaves a null in its slot and is still counted, so callers
        // must check each element.
        array[i] = instance;
    }
    return n;
}
