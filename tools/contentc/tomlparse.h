#pragma once
// Parsing a manifest's TOML text. TOML allows no control character other than tab, line feed and
// carriage return anywhere in a document; the parser assumes as much in places (a table header
// followed by such a character breaks its own checks), so they are refused here, at their line and
// column, before the text reaches it.

#include <memory>
#include <string>
#include <string_view>

#include <toml++/toml.h>

// The parsed table; throws toml::parse_error for a control character or any other mistake.
inline toml::table ParseToml(std::string_view text, const std::string& path)
{
    toml::source_index line = 1, column = 1;
    for (const char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
        {
            const toml::source_position at{line, column};
            throw toml::parse_error("control characters are not allowed in a TOML document",
                                    toml::source_region{at, at, std::make_shared<const std::string>(path)});
        }
        if (c == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    return toml::parse(text, path);
}
