// Sectioned config files: parsing, writing, and keeping unreadable files aside.
#include "engine/io/config_file.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"

#include <filesystem>
#include <system_error>

namespace engine {

namespace {

// Reads and writes text made of [section] headers and key=value lines, and keeps it in memory in
// file order. `load` reads the file and hands it to `parse`, where ConfigParser walks the text
// once and reports sections and entries through callbacks that fill a fresh ConfigFile; that one
// replaces the current contents only when the whole text was good. A damaged file is renamed so
// that a later `save` cannot destroy it. Sections and entries live in vectors that keep the order,
// each with an index from name to position; every change must keep vector and index in step.
constexpr int MAX_ASIDE_SUFFIX = 1000;

// '\r' counts as a blank, so files with CRLF line ends parse like those with LF. '\n' does not,
// because it ends an entry.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
    {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back()))
    {
        s.remove_suffix(1);
    }
    return s;
}

/// Whether a name reads back unchanged when written without quotes.
bool is_bare_name(std::string_view name, bool is_section)
{
    // A leading byte order mark would be taken for the file's own when the name opens the text.
    if (name.empty() || !is_valid_utf8(name) || name.starts_with("\xEF\xBB\xBF"))
    {
        return false;
    }
    const char first = name.front();
    // Each of these characters would be read as something else at the start of a line or name: a
    // quoted name, a header or a comment. Blanks at either end would be trimmed away.
    if (first == '"' || first == '[' || first == ';' || first == '#' || first == ' ' || first == '\t' ||
        name.back() == ' ' || name.back() == '\t')
    {
        return false;
    }
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, line breaks among them, need quotes, and so does the character that
        // ends the name: ']' in a header, '=' in a key. The other one is harmless, so a section
        // a=b is written as [a=b].
        if (u < 0x20 || u == 0x7F || (is_section ? c == ']' : c == '='))
        {
            return false;
        }
    }
    return true;
}

void write_name(std::string& out, std::string_view name, bool is_section)
{
    if (is_bare_name(name, is_section))
    {
        out += name;
    }
    else
    {
        // The quoted form is Variant's text form of a string, which `parse_quoted` reads back with
        // Variant's own parser. A key a=b is written as "a=b" in quotes.
        out += Variant(name).to_text();
    }
}

size_t line_of(std::string_view text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ++line;
        }
    }
    return line;
}

/// Line-oriented reader over the whole text; values may run over several lines.
class ConfigParser
{
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit ConfigParser(std::string_view text)
        : _text(text)
    {
    }

    /// Calls on_section(name) and on_value(key, value) in file order; false with message() on the first
    /// fault.
    template <typename OnSection, typename OnValue>
    bool run(OnSection on_section, OnValue on_value)
    {
        if (_text.substr(0, 3) == "\xEF\xBB\xBF")
        {
            _pos = 3;
        }
        while (true)
        {
            skip_blanks();
            // The only successful way out: the text ended between entries, not inside one.
            if (_pos >= _text.size())
            {
                return true;
            }
            // A line that starts with none of the characters tested below is an entry. Section and
            // entry parsing both stop at the line end without consuming it, so the '\n' comes
            // round to the first test.
            const char c = _text[_pos];
            if (c == '\n')
            {
                ++_pos;
                continue;
            }
            if (c == ';' || c == '#')
            {
                skip_line();
                continue;
            }
            if (c == '[')
            {
                std::string name;
                if (!parse_section(name))
                {
                    return false;
                }
                on_section(name);
                continue;
            }
            std::string key;
            Variant value;
            if (!parse_entry(key, value))
            {
                return false;
            }
            on_value(key, std::move(value));
        }
    }

    [[nodiscard]] const std::string& message() const { return _message; }

private:
    // Always returns false, so a caller can record the message and give up in one statement.
    bool fail_at(size_t offset, std::string_view reason)
    {
        _message = "Zeile " + std::to_string(line_of(_text, offset)) + ": " + std::string(reason);
        return false;
    }

    void skip_blanks()
    {
        while (_pos < _text.size() && is_blank(_text[_pos]))
        {
            ++_pos;
        }
    }

    void skip_line()
    {
        while (_pos < _text.size() && _text[_pos] != '\n')
        {
            ++_pos;
        }
    }

    bool at_line_end() const { return _pos >= _text.size() || _text[_pos] == '\n'; }

    /// Only blanks may follow up to the end of the line.
    bool expect_line_end(std::string_view what)
    {
        // Blanks are skipped first, so trailing spaces and the '\r' of a CRLF line are accepted. A
        // comment is not: "[a] ; x" fails at the ';'.
        skip_blanks();
        if (!at_line_end())
        {
            return fail_at(_pos, "unerwartete Zeichen nach " + std::string(what));
        }
        return true;
    }

    // Expects `_pos` on the opening quote, and moves it past the string only on success.
    bool parse_quoted(std::string& out)
    {
        size_t consumed = 0;
        VariantParseResult r;
        const Variant v = Variant::from_text_prefix(_text.substr(_pos), consumed, r);
        if (!r.ok)
        {
            // The parser saw only the text from `_pos` on, so its error offset has to be moved
            // back to the whole text before the line is counted.
            return fail_at(_pos + r.error_offset, r.reason);
        }
        out = v.as_string();
        _pos += consumed;
        return true;
    }

    bool parse_section(std::string& name)
    {
        // Remembered so that a missing ']' is reported on the line of its '['.
        const size_t start = _pos;
        ++_pos;  // '['
        skip_blanks();
        if (_pos < _text.size() && _text[_pos] == '"')
        {
            if (!parse_quoted(name))
            {
                return false;
            }
            skip_blanks();
            // After a quoted name only blanks may come before the ']'.
            if (_pos >= _text.size() || _text[_pos] != ']')
            {
                return fail_at(start, "']' fehlt");
            }
            ++_pos;
        }
        else
        {
            const size_t name_start = _pos;
            // An unquoted name ends at the first ']' and must close on its own line. "[ video ]"
            // gives "video", and "[]" gives the empty name.
            while (!at_line_end() && _text[_pos] != ']')
            {
                ++_pos;
            }
            if (at_line_end())
            {
                return fail_at(start, "']' fehlt");
            }
            name = std::string(trim_blanks(_text.substr(name_start, _pos - name_start)));
            ++_pos;
        }
        return expect_line_end("dem Abschnittsnamen");
    }

    // Called with `_pos` on the first non-blank character of the line, so reading it needs no
    // check for the end of the text.
    bool parse_entry(std::string& key, Variant& value)
    {
        const size_t start = _pos;
        if (_text[_pos] == '"')
        {
            if (!parse_quoted(key))
            {
                return false;
            }
            skip_blanks();
            if (at_line_end() || _text[_pos] != '=')
            {
                return fail_at(start, "'=' fehlt");
            }
        }
        else
        {
            // The first '=' ends an unquoted key. Blanks inside the key stay, those around it go:
            // "max fps = 60" has the key "max fps".
            while (!at_line_end() && _text[_pos] != '=')
            {
                ++_pos;
            }
            if (at_line_end())
            {
                return fail_at(start, "'=' fehlt");
            }
            key = std::string(trim_blanks(_text.substr(start, _pos - start)));
            // Only an unquoted key may not be empty; written as a pair of quotes, an empty key is
            // accepted.
            if (key.empty())
            {
                return fail_at(start, "Schlüssel fehlt");
            }
        }
        ++_pos;  // '='
        skip_blanks();
        // The value has to begin on the line of the '='. Without this check the value parser would
        // be handed the line break and whatever follows.
        if (at_line_end())
        {
            return fail_at(start, "Wert fehlt");
        }
        size_t consumed = 0;
        VariantParseResult r;
        // Gets everything up to the end of the text, not just this line, so a value may span
        // lines; `consumed` says where it ended.
        value = Variant::from_text_prefix(_text.substr(_pos), consumed, r);
        if (!r.ok)
        {
            return fail_at(_pos + r.error_offset, r.reason);
        }
        _pos += consumed;
        return expect_line_end("dem Wert");
    }

    std::string_view _text;
    size_t _pos = 0;
    std::string _message;
};

/// "<path>.unreadable", else the first free "<path>.unreadable.N"; empty when all are taken.
std::string free_aside_path(const std::string& path)
{
    const std::string base = path + ".unreadable";
    for (int n = 0; n < MAX_ASIDE_SUFFIX; ++n)
    {
        // Tries the plain name first, then the endings .1 to .999.
        const std::string candidate = n == 0 ? base : base + "." + std::to_string(n);
        std::error_code ec;
        // Looks at the name itself without following links, so a dangling link counts as taken. So
        // does a name whose status cannot be read, because only a definite "not found" is
        // accepted.
        const auto st = std::filesystem::symlink_status(candidate, ec);
        if (st.type() == std::filesystem::file_type::not_found)
        {
            return candidate;
        }
    }
    return {};
}

}  // namespace

// Replaces the contents only when the file was read and parsed. On each failure this object keeps
// what it held before.
ConfigLoadResult ConfigFile::load(const std::string& path)
{
    ConfigLoadResult result;
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(path, ec);
    // A file that does not exist is reported through `missing`, without a warning in the log. A
    // dangling link is not missing here, since the link itself exists.
    if (st.type() == std::filesystem::file_type::not_found)
    {
        result.missing = true;
        result.message = "Datei " + path + " fehlt";
        return result;
    }
    std::string reason;
    const ReadResult read = read_file(path);
    if (read.ok)
    {
        const ConfigLoadResult parsed = parse(read.data);
        if (parsed.ok)
        {
            // `parse` has already put the new contents into this object.
            return parsed;
        }
        reason = parsed.message;
    }
    else if (read.not_regular)
    {
        // A folder, FIFO or device is not a damaged file: moving it aside would only hide it.
        result.message = read.message;
        log_warning("ConfigFile: " + read.message + ", nicht geladen");
        return result;
    }
    else
    {
        reason = read.message;
    }

    // Never leave an unreadable file where the next save would overwrite it.
    const std::string aside = free_aside_path(path);
    // With no free name the rename is not tried, and the made-up failure takes the same path as a
    // real one.
    const IoResult moved = aside.empty() ? IoResult{false, "kein freier Name"} : rename_path(path, aside);
    if (moved.ok)
    {
        // Set only after the move worked, so a path in this field names the place the file was
        // moved to.
        result.kept_aside_path = aside;
        result.message = reason;
        log_warning("ConfigFile: Datei " + path + " ist unlesbar und wurde nach " + aside +
                    " verschoben: " + reason);
    }
    else
    {
        result.message = reason + "; " + moved.message;
        log_warning("ConfigFile: Datei " + path + " ist unlesbar und konnte nicht verschoben werden: " +
                    reason + " (" + moved.message + ")");
    }
    return result;
}

ConfigLoadResult ConfigFile::parse(std::string_view text)
{
    ConfigLoadResult result;
    // Checked before parsing, so the parser and the names it yields work on valid UTF-8. The
    // decoding loop below runs only to find the first bad sequence and its line.
    if (!is_valid_utf8(text))
    {
        size_t pos = 0;
        size_t bad = 0;
        while (pos < text.size())
        {
            const size_t at = pos;
            if (utf8_decode(text, pos) < 0)
            {
                bad = at;
                break;
            }
        }
        result.message = "Zeile " + std::to_string(line_of(text, bad)) + ": ungültiges UTF-8";
        return result;
    }
    // Filled aside, so a fault in the last line does not leave half of the new text mixed with the
    // old contents.
    ConfigFile parsed;
    // Starts out empty, so entries before the first header go to the section with the empty name.
    std::string current;
    ConfigParser parser(text);
    const bool ok = parser.run(
        [&](const std::string& name) {
            current = name;
            // Creates the section at its header, so one without keys is kept too. A repeated
            // header adds to the section already there, and a repeated key replaces the earlier
            // value.
            parsed._section_for_write(name);
        },
        [&](const std::string& key, Variant value) { parsed.set_value(current, key, std::move(value)); });
    if (!ok)
    {
        result.message = parser.message();
        return result;
    }
    *this = std::move(parsed);
    result.ok = true;
    return result;
}

IoResult ConfigFile::save(const std::string& path) const
{
    // Writes the text built from memory, so comments and spacing of a loaded file are not carried
    // over.
    return write_file_atomic(path, to_text());
}

std::string ConfigFile::to_text() const
{
    std::string out;
    // Keys of the section "" have no header, so they must come before any other section.
    if (const Section* top = _find_section(""))
    {
        for (const auto& [key, value] : top->entries)
        {
            write_name(out, key, false);
            out += '=';
            out += value.to_text();
            out += '\n';
        }
    }
    for (const Section& section : _sections)
    {
        if (section.name.empty())
        {
            // Already written above, without a header.
            continue;
        }
        // A blank line goes between sections, but not at the top of the text.
        if (!out.empty())
        {
            out += '\n';
        }
        out += '[';
        write_name(out, section.name, true);
        out += "]\n";
        for (const auto& [key, value] : section.entries)
        {
            write_name(out, key, false);
            out += '=';
            out += value.to_text();
            out += '\n';
        }
    }
    return out;
}

bool ConfigFile::has_section(std::string_view section) const
{
    return _find_section(section) != nullptr;
}

bool ConfigFile::has_section_key(std::string_view section, std::string_view key) const
{
    const Section* s = _find_section(section);
    return s != nullptr && s->index.count(std::string(key)) != 0;
}

Variant ConfigFile::get_value(std::string_view section, std::string_view key, const Variant& fallback) const
{
    const Section* s = _find_section(section);
    if (s == nullptr)
    {
        return fallback;
    }
    const auto it = s->index.find(std::string(key));
    return it == s->index.end() ? fallback : s->entries[it->second].second;
}

// Creates the section when needed. An existing key gets the new value at its old position, so
// changing a setting does not reorder the saved file.
void ConfigFile::set_value(std::string_view section, std::string_view key, Variant value)
{
    Section& s = _section_for_write(section);
    std::string k(key);
    const auto it = s.index.find(k);
    if (it != s.index.end())
    {
        s.entries[it->second].second = std::move(value);
        return;
    }
    // The index entry comes first: it takes the current size as the position of the entry about to
    // be added, and it needs `k` before the next line moves it away.
    s.index.emplace(k, s.entries.size());
    s.entries.emplace_back(std::move(k), std::move(value));
}

void ConfigFile::erase_section_key(std::string_view section, std::string_view key)
{
    const auto sit = _section_index.find(std::string(section));
    if (sit == _section_index.end())
    {
        return;
    }
    Section& s = _sections[sit->second];
    const auto it = s.index.find(std::string(key));
    if (it == s.index.end())
    {
        return;
    }
    s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Entries behind the erased one moved up, so the index is rebuilt. With a, b, c and b erased,
    // c goes from position 2 to 1. The section itself stays, even when this was its last key.
    s.index.clear();
    for (size_t i = 0; i < s.entries.size(); ++i)
    {
        s.index.emplace(s.entries[i].first, i);
    }
}

// Erasing an unknown section does nothing.
void ConfigFile::erase_section(std::string_view section)
{
    const auto sit = _section_index.find(std::string(section));
    if (sit == _section_index.end())
    {
        return;
    }
    _sections.erase(_sections.begin() + static_cast<std::ptrdiff_t>(sit->second));
    // Later sections moved up by one, so their stored positions are stale until rebuilt.
    _section_index.clear();
    for (size_t i = 0; i < _sections.size(); ++i)
    {
        _section_index.emplace(_sections[i].name, i);
    }
}

// Names come in the order the sections were created, including the empty name if that section
// exists, though `to_text` writes that one first.
std::vector<std::string> ConfigFile::get_sections() const
{
    std::vector<std::string> names;
    names.reserve(_sections.size());
    for (const Section& s : _sections)
    {
        names.push_back(s.name);
    }
    return names;
}

// An unknown section gives an empty list, the same as a section without keys.
std::vector<std::string> ConfigFile::get_section_keys(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const Section* s = _find_section(section))
    {
        keys.reserve(s->entries.size());
        for (const auto& entry : s->entries)
        {
            keys.push_back(entry.first);
        }
    }
    return keys;
}

void ConfigFile::clear()
{
    _sections.clear();
    _section_index.clear();
}

// The pointer leads into `_sections` and holds only until a section is added or erased.
const ConfigFile::Section* ConfigFile::_find_section(std::string_view name) const
{
    const auto it = _section_index.find(std::string(name));
    return it == _section_index.end() ? nullptr : &_sections[it->second];
}

// The returned reference is good only until the next section is added, because the vector may then
// move its elements.
ConfigFile::Section& ConfigFile::_section_for_write(std::string_view name)
{
    std::string n(name);
    const auto it = _section_index.find(n);
    if (it != _section_index.end())
    {
        return _sections[it->second];
    }
    // The index copies `n` before the next line moves it into the section, and the size taken here
    // is the position that section gets.
    _section_index.emplace(n, _sections.size());
    _sections.push_back(Section{std::move(n), {}, {}});
    return _sections.back();
}

}  // namespace engine
