#pragma once
// Parsing a manifest's TOML text. The parser assumes two things it does not check itself: that a
// document holds no control character other than tab, line feed and carriage return (TOML allows no
// others), and that a table header's bracket is followed by a key (a bare key character or a quote)
// or its closing bracket. Text that breaks either is refused here, at its line and column, before it
// reaches the parser.

#include <memory>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace tomlcheck
{
inline bool IsKeyStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '"' || c == '\'' || c == ']';
}

[[noreturn]] inline void Refuse(const char* what, toml::source_index line, toml::source_index column,
                                const std::string& path)
{
    const toml::source_position at{line, column};
    throw toml::parse_error(what, toml::source_region{at, at, std::make_shared<const std::string>(path)});
}
}  // namespace tomlcheck

// The parsed table; throws toml::parse_error for the mistakes above or any other.
inline toml::table ParseToml(std::string_view text, const std::string& path)
{
    using namespace tomlcheck;
    toml::source_index line = 1, column = 1;
    for (const char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
            Refuse("control characters are not allowed in a TOML document", line, column, path);
        if (c == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    // Table headers stand first on a line outside any value; values' brackets, strings and comments
    // are followed so that a bracket inside them is not taken for a header. Where a value must
    // follow ('=', an array's '[' or ','), a separator or closing bracket there is refused, and so is
    // a character beyond ASCII outside strings and comments (TOML keys and whitespace are ASCII).
    std::string open;    // the open brackets and braces of a value, innermost last
    char quote = 0;      // the open string's quote, or 0
    bool multiline = false;
    bool lineStart = true;
    enum { kNone, kAfterEquals, kInArray } expect = kNone;
    line = 1, column = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        ++column;
        if (c == '\n')
        {
            if (expect == kAfterEquals && !quote)
                Refuse("a value is missing", line, column, path);
            ++line, column = 0;
            lineStart = true;
            if (!multiline)
                quote = 0;  // a single-line string cannot go on (the parser reports that)
            continue;
        }
        if (quote)
        {
            if (quote == '"' && c == '\\')
            {
                // An escaped character (a line break in a multi-line string too).
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++line, column = 0;
                else
                    ++column;
                ++i;
            }
            else if (c == quote && !multiline)
                quote = 0;
            else if (c == quote && text.substr(i, 3) == (quote == '"' ? "\"\"\"" : "'''"))
            {
                i += 2, column += 2;
                quote = 0, multiline = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '#')
        {
            if (expect == kAfterEquals)
                Refuse("a value is missing", line, column, path);
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80)
            Refuse("characters beyond ASCII are allowed only in strings and comments", line, column, path);
        if ((expect == kAfterEquals && (c == ',' || c == ']' || c == '}')) ||
            (expect == kInArray && (c == ',' || c == '}')))
            Refuse("a value is missing", line, column, path);
        expect = kNone;
        const bool first = lineStart;
        lineStart = false;
        if (c == '"' || c == '\'')
        {
            quote = c;
            multiline = text.substr(i, 3) == (c == '"' ? "\"\"\"" : "'''");
            if (multiline)
                i += 2, column += 2;
            continue;
        }
        if (c == '[' && first && open.empty())
        {
            // A header: "[", or "[[" without space between, then spaces, then its key.
            size_t k = i + 1;
            if (k < text.size() && text[k] == '[')
                ++k;
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
                ++k;
            if (k < text.size() && !IsKeyStart(text[k]))
                Refuse("a table header's key is missing", line, column + toml::source_index(k - i), path);
            // The header ends on this line; its quoted keys hold nothing that matters here.
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            continue;
        }
        if (c == '=')
            expect = kAfterEquals;
        else if (c == '[' || c == '{')
        {
            open.push_back(c);
            if (c == '[')
                expect = kInArray;
        }
        else if ((c == ']' || c == '}') && !open.empty())
            open.pop_back();
        else if (c == ',' && !open.empty() && open.back() == '[')
            expect = kInArray;
    }
    return toml::parse(text, path);
}
