#pragma once
// Text clipboard: SDL's when the program runs SDL video, else an in-process clipboard.

// The clipboard's text (code page 1252 / UTF-16) in a static string until the next call; null when there is none.
const char* __ClipboardGetText();
const char16_t* __ClipboardGetTextW();

void __ClipboardSetText(const char* text);
void __ClipboardSetTextW(const char16_t* text);
