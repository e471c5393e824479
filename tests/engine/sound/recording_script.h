// A script object (class 60) of a test: two parameter slots, and a line in a shared list each time
// it runs, with the sound it holds (its index in the test's list of sounds) and its value.
#pragma once

#include <string>
#include <vector>

#include "engine/system/scriptservice.h"

class TSound;

struct TRecordingScript : TScript
{
    TRecordingScript(const char* name, std::vector<std::string>* calls) : name(name), calls(calls) {}
    TName GetName() override { return TName(name.c_str()); }
    TName GetTypeName() override { return TName("function"); }
    TName GetReturnType() override { return TName("void"); }
    int IsThreadFunction() override { return 0; }
    int GetParameterCount() override { return 2; }
    TVariableValue* GetParameter(int index) override { return &parameters[index]; }
    int Run(TVariableValue*) override
    {
        calls->push_back(name + " runs with " + Held() + (parameters[1].type ? " and " + std::to_string(parameters[1].GetInt()) : ""));
        return 0;
    }
    // The sound in parameter 0: "the sound" when it is `sound`.
    std::string Held() const
    {
        if (parameters[0].type == 0)
            return "nothing";
        return reinterpret_cast<TSound*>(static_cast<intptr_t>(parameters[0].scalar.i)) == sound ? "the sound" : "another object";
    }

    std::string name;
    std::vector<std::string>* calls;
    TSound* sound = nullptr;
    TVariableValue parameters[2] = {};
};
