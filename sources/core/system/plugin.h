#pragma once
// Plugin registry: interchangeable implementations of an interface register themselves by name
// from static initialisers; the engine finds them by (interface name, plugin name) or enumerates all
// plugins of an interface.

#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/sset.h"

class TPlugin;

// Registration record of one plugin (abstract): a static object that contains the plugin instance.
class TPluginData
{
public:
    virtual ~TPluginData() {}
    virtual TName GetPluginName() = 0;
    virtual TName GetInterfaceName() = 0;
    virtual int IsValid() { return 1; }
    virtual TPlugin* GetInstance() = 0;
};

// Base of plugin instances; pluginData refers back to the instance's registration.
class TPlugin
{
public:
    TPlugin() : pluginData(nullptr) {}
    virtual ~TPlugin() {}
    // The plugin's name, or "<invalid plugin>" without registration.
    TName GetPluginName() const;

public:
    TPluginData* pluginData;
};

class TPluginManager
{
public:
    enum
    {
        kMaxInterfaces = 64,
        kMaxPlugins = 128
    };
    using TPluginSet = SSet<TMapKey<TName, TPluginData*>, kMaxPlugins, TName, 0>;
    struct TInterface
    {
        TPluginSet plugins;
    };
    using TInterfaceSet = SSet<TMapKey<TName, TInterface>, kMaxInterfaces, TName, 1>;

    TPluginManager();

    // Stores the data under its interface and plugin names (a second registration under the same
    // names replaces the first); returns 0. A 65th interface or a 129th plugin of one interface is
    // refused with the logged error and result 1.
    int Register(TPluginData* data);
    // Null when either name is unknown; else the instance, its back-reference set.
    TPlugin* _CreatePlugin(TName interfaceName, TName pluginName);
    // As _CreatePlugin; an unknown pair is the fatal error "plugin '%s'::'%s' not found".
    TPlugin* CreatePlugin(TName interfaceName, TName pluginName);
    // 0 for an unknown interface; with no array (size 0) the number of plugins; when size is smaller
    // than that, 0; else fills the array in ascending plugin-name hash order and returns the number.
    int CreatePlugins(TName interfaceName, TPlugin** array, int size);

public:
    TInterfaceSet interfaces;
};

extern TPluginManager* gPluginManager;

// Typed helpers.
template <class I>
I* CreatePluginAs(const char* interfaceName, const char* pluginName)
{
    return static_cast<I*>(gPluginManager->CreatePlugin(TName(interfaceName, 0), TName(pluginName, 0)));
}

// Defines the registration class TPlugin<Impl><Interface> and its static instance, which holds the
// plugin instance and registers itself with the plugin registry.
#define ONDA_REGISTER_PLUGIN(Impl, Interface)                                                          \
    class TPlugin##Impl##Interface : public TPluginData                                                \
    {                                                                                                  \
    public:                                                                                            \
        TPlugin##Impl##Interface()                                                                     \
        {                                                                                              \
            if (gPluginManager)                                                                        \
                gPluginManager->Register(this);                                                        \
        }                                                                                              \
        TName GetPluginName() override { return TName(#Impl); }                                        \
        TName GetInterfaceName() override { return TName(#Interface); }                                \
        TPlugin* GetInstance() override { return static_cast<Interface*>(&instance); }                 \
        Impl instance;                                                                                 \
    };                                                                                                 \
    static TPlugin##Impl##Interface gPlugin##Impl##Interface
