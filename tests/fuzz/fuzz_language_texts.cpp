// A text file of a language folder, read as the content build reads it: one [texts] table of keys
// and UTF-8 texts. Every text it accepts is a UTF-16 text without a zero that fits the localization
// manager's text buffer.
#include "engine/localization/localization.h"
#include "fuzz.h"
#include "tools/contentc/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    TLanguageTexts texts;
    std::vector<TContentError> errors;
    const int result = ReadLanguageFile(std::string(reinterpret_cast<const char*>(data), size), "texts.toml", &texts,
                                        &errors);
    if (result == 0 && !errors.empty())
        FuzzFinding("language_texts", "errors reported as success");
    for (const auto& [key, text] : texts)
    {
        if (key.empty())
            FuzzFinding("language_texts", "a text without a key");
        if (text.text.size() >= size_t(kLocalizationTextSize) || text.text.find(char16_t(0)) != std::u16string::npos)
            FuzzFinding("language_texts", "a text the localization cannot hold");
    }
    return 0;
}
