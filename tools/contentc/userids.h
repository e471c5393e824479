#pragma once
// The user ids of a repository: every kind of object that a user id names shares the cluster's one
// table, so they are counted and compared together before anything is written.

#include <string>
#include <vector>

#include "manifest.h"

// One object a user id names: its kind and name as the errors show them, and its line.
struct TUserIdUse
{
    std::string id;
    std::string kind;
    std::string owner;
    int line = 0;
};

// An id used twice (by one kind or by two) is an error at the later line; so is every id beyond the
// table's size.
void CheckUserIds(TManifest* m, std::vector<TContentError>* errors);
