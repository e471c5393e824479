#pragma once
// Official languages: the texts of a language are the TOML files of one folder, written as the
// localization manager's cluster sections (the language names and codes, one pool of UTF-16 texts
// and each language's entries sorted by id).
//
//     [[language]]                # at most 16; the first is current after a load
//     name = "english"            # what the `language` command and the options menu name it by
//     code = "en"
//     texts = "language/en"       # a folder of the manifest's: every *.toml in it, by file name
//
// A text file holds one flat table of keys and their texts, UTF-8:
//
//     [texts]
//     locaContinue = "Continue"
//
// A key given in two files (or twice in one) is an error naming both places. The layouts of a
// manifest whose own languages, or whose dependencies' languages, hold English (code "en") must give
// every localization key they show an English text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;

extern const char* const kLanguageKinds;

// One text of a language and where it was given.
struct TLanguageText
{
    std::u16string text;
    std::string file;
    int line = 0;
};

// The texts of a language by key.
using TLanguageTexts = std::map<std::string, TLanguageText>;

// Reads one text file (its text, file name for the errors) into texts. 0, or 1 with the errors appended.
int ReadLanguageFile(const std::string& text, const std::string& file, TLanguageTexts* texts,
                     std::vector<TContentError>* errors);
// Reads every *.toml of a folder in file-name order; each file read (and the folder, whose new files
// change the texts) is appended to inputs. 0, or 1 with the errors appended.
int ReadLanguageFolder(const std::string& folder, TLanguageTexts* texts, std::vector<TContentError>* errors,
                       std::vector<std::string>* inputs);

bool ReadLanguageKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors);
void ResetLanguageEntries(const TManifest& m);
// Reads the texts of the manifest's languages, and checks every localization key of its layouts
// against the English texts of the manifest or of its dependencies (when one of them has English).
void CheckLanguageReferences(TManifest* m, std::vector<TContentError>* errors, std::vector<std::string>* inputs);
// Fills the localization manager with the manifest's languages and appends it to the managers.
void WriteLanguages(const TManifest& m, std::vector<TClusterManager*>* managers);
// Empties the localization manager again (its pool pointed into the compiler's own buffer).
void ForgetLanguages();
