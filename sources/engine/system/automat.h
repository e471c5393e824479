#pragma once
// Automats: small state machines described in cluster data. Each state names the script functions
// run when it is activated, while it is active and when it is left; the automat manager runs the
// update script of every running automat's active state.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"

class TScriptFunction;
struct TAutomat;

enum
{
    kClassAutomatState = 83,
    kClassAutomat = 84,
    kClassScriptFunction = 60,
    kAutomatMaxStates = 32,
};

struct TAutomatState
{
    uint32_t header;                        // not described: kept as stored
    TAutomat* pAutomat;
    TScriptFunction* pScriptOnActivate;
    TScriptFunction* pScriptOnDeactivate;
    TScriptFunction* pScriptOnUpdate;
};
static_assert(sizeof(TAutomatState) == 20);
static_assert(__builtin_offsetof(TAutomatState, pAutomat) == 4);
static_assert(__builtin_offsetof(TAutomatState, pScriptOnActivate) == 8);
static_assert(__builtin_offsetof(TAutomatState, pScriptOnDeactivate) == 12);
static_assert(__builtin_offsetof(TAutomatState, pScriptOnUpdate) == 16);

struct TAutomat
{
    uint32_t header[2];                     // not described: kept as stored
    TAutomatState* aState[kAutomatMaxStates];
    TAutomatState* pActiveState;
    int32_t running;
};
static_assert(sizeof(TAutomat) == 144);
static_assert(__builtin_offsetof(TAutomat, aState) == 8);
static_assert(__builtin_offsetof(TAutomat, pActiveState) == 136);
static_assert(__builtin_offsetof(TAutomat, running) == 140);

class TAutomatManager : public TManager
{
public:
    TAutomatManager();
    ~TAutomatManager() override;

    // Runs the update script of the active state of every running automat.
    void UpdateManager(float step) override;

public:
    MArray<TAutomatState, 0> states;
    MArray<TAutomat, 0> automats;
};

// The automat manager (registered as "Automat").
extern TAutomatManager* gAutomatManager;
