#pragma once
// The tutorials' field as a hired-worker field (installed into gTutorialFields by the program's
// composition root).

class TTutorialFieldMethods;

TTutorialFieldMethods& GetTutorialFieldMethods();
