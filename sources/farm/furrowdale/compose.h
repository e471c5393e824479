#pragma once
// The program's composition root: joins the game's systems where a lower library calls up into a
// higher one, by installing each link's one implementation, then checks that no link is empty.
void ComposeGame();
