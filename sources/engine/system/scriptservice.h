#pragma once
// The script service: the engine's script functions and their running instances, as the script
// commands and the automat manager use them. No service exists until a subsystem installs one
// (gScriptService); the script commands report that and do nothing meanwhile.

#include <cstdint>

#include "core/system/name.h"
#include "engine/system/command.h"

class TStream;

// One script function.
class TScriptFunction
{
public:
    virtual ~TScriptFunction() {}
    virtual TName GetName() = 0;
    // The function's type name.
    virtual TName GetTypeName() = 0;
    // The return type name ("void" when it returns nothing).
    virtual TName GetReturnType() = 0;
    // Non-zero for a function that runs as a thread.
    virtual int IsThreadFunction() = 0;
    virtual int GetParameterCount() = 0;
    // The typed parameter slot i (its type gives the declared type).
    virtual TVariableValue* GetParameter(int index) = 0;
    // Runs the function with the current parameter slots; the result goes to the 28-byte value.
    virtual int Run(TVariableValue* result) = 0;
};

// A script object of the cluster (class 60): a script function that objects carry and run with their
// own parameters (a sound runs its start, end and sync-point scripts).
class TScript : public TScriptFunction
{
};

// One running instance of a script function.
class TScriptInstance
{
public:
    virtual ~TScriptInstance() {}
    virtual TName GetName() = 0;
    virtual TScriptFunction* GetFunction() = 0;
};

class TScriptService
{
public:
    virtual ~TScriptService() {}
    virtual int Rebuild() = 0;
    virtual int Save(TStream* stream) = 0;
    virtual int Load(TStream* stream) = 0;
    virtual int GetFunctionCount() = 0;
    virtual TScriptFunction* GetFunction(int index) = 0;
    virtual TScriptFunction* FindFunction(TName name) = 0;
    virtual int GetInstanceCount() = 0;
    virtual TScriptInstance* GetInstance(int index) = 0;
};

// The installed script service, or null.
extern TScriptService* gScriptService;
