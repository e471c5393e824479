#pragma once
// A console that records the command output, errors and the edit line the input hooks set.

#include <string>
#include <vector>

#include "engine/system/command.h"

class TConsole : public TCommandMethods
{
public:
    TConsole() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TConsole() override { gCommandManager->SetListener(previous); }
    void OnCommandOutput(const char* text, int level) override { (level ? errors : lines).push_back(text); }
    void SetInputText(const char* text) override { input = text; }
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::string input;
    TCommandMethods* previous;
};
