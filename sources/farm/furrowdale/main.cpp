// Furrowdale 2013: the program.
#include "farm/furrowdale/entry.h"

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 0);
}
