#pragma once
// Helpers of the command tests: an output listener that records lines, and the test commands and
// variables defined in test_command.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/command.h"

class TOutputCapture : public TCommandMethods
{
public:
    TOutputCapture() : previous(gCommandManager->GetListener()) { gCommandManager->SetListener(this); }
    ~TOutputCapture() override { gCommandManager->SetListener(previous); }
    void OnCommandOutput(const char* text, int level) override
    {
        (level ? errors : lines).push_back(text);
    }
    void Clear()
    {
        lines.clear();
        errors.clear();
    }
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    TCommandMethods* previous;
};

// The parameters of every execution of `test.echo`, joined with '|'.
extern std::vector<std::string> gEchoed;
// Number of change-handler calls of `test.int`.
extern int gTestIntChanges;

TVariable* TestVariable(const char* dottedName);
