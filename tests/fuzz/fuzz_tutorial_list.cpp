// The tutorial movies list "movies/tutorial.<language>.txt", read as the tutorials menu reads it.
#include "farm/gamelogic/movies/tutorialsmenu.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    for (const TTutorialEntry& entry : ParseTutorialList(reinterpret_cast<const char*>(data), int(size)))
        if (entry.title.size() > size_t(kTutorialTitleLength))
            FuzzFinding("tutorial_list", "a title longer than 31 characters");
    return 0;
}
