#pragma once
// The trade system's links to the real systems above it (the animals, the tutorial, the machines and
// the forage actions), installed for a test as the program's composition root installs them.

#include "farm/dynamicterrain/fields/foragetrade.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/machinery/machinetrade.h"
#include "farm/gamelogic/tutorial/tutorial.h"

// The links of the trade system to the real systems above it, installed for a test (and put back as
// they were after it).
struct TTradeLinks
{
    TTradeLinks()
        : animals(gTradeAnimals.Get()), tutorial(gTradeTutorial.Get()), machines(gTradeMachines.Get()),
          forage(gTradeForage.Get())
    {
        gTradeAnimals.Install(&AnimalTradeMethods());
        gTradeTutorial.Install(&TutorialTradeMethods());
        gTradeMachines.Install(&MachineTradeMethods());
        gTradeForage.Install(&ForageTradeMethods());
    }
    ~TTradeLinks()
    {
        gTradeAnimals.Install(animals);
        gTradeTutorial.Install(tutorial);
        gTradeMachines.Install(machines);
        gTradeForage.Install(forage);
    }
    TTradeLinks(const TTradeLinks&) = delete;
    TTradeLinks& operator=(const TTradeLinks&) = delete;

    TTradeAnimalMethods* animals;
    TTradeTutorialMethods* tutorial;
    TTradeMachineMethods* machines;
    TTradeForageMethods* forage;
};
