// Sectioned config files: "[section]" headers and "key=value" lines with values in the Variant text form.
#pragma once

#include "engine/core/variant.h"
#include "engine/io/file_access.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

struct ConfigLoadResult
{
    bool ok = false;
    bool missing = false;         ///< the file does not exist (not an error worth a warning)
    std::string message;          ///< why not ok; parse errors name the line ("Zeile 3: ...")
    std::string kept_aside_path;  ///< where an unreadable file was moved, when it was
};

/// Typed key-value settings grouped in sections, kept in insertion order.
///
/// Text format:
/// - `[section]` starts a section; `key=value` lines belong to the section above. Keys before the first
///   header belong to the section "" (written first, without a header).
/// - Keys may contain '/', and white space around key and '=' is ignored. A key or section name that could
///   not be read back bare (empty, '=' or quotes in it, white space or control characters at an edge, a
///   leading '[' ';' '#' or byte order mark) is written as a quoted string in the Variant text form, and
///   such quoted names are read.
/// - The value is the Variant text form (see Variant::to_text) and must start on the key's line; a value
///   whose array, dictionary or constructor brackets are still open continues over the following lines.
///   Only white space may follow a value on its last line.
/// - Lines starting with ';' or '#' (after white space) and blank lines are ignored; a UTF-8 byte order mark
///   at the start is skipped; CRLF line ends are accepted. The whole text must be valid UTF-8.
/// - A key given twice keeps the last value at its first place.
class ConfigFile
{
public:
    /// Reads and parses the file at path, replacing the content on success.
    /// - missing file: ok=false, missing=true, nothing logged, content unchanged;
    /// - a file that cannot be read or parsed is never left to be overwritten: it is renamed to
    ///   "<path>.unreadable" (or "<path>.unreadable.N" when taken), kept_aside_path is set, ok=false, and the
    ///   warning "ConfigFile: Datei <path> ist unlesbar und wurde nach <aside> verschoben: <reason>" is
    ///   logged.
    ConfigLoadResult load(const std::string& path);
    /// Parses text, replacing the content on success; on failure the content is unchanged and message names
    /// the line. Logs nothing.
    ConfigLoadResult parse(std::string_view text);
    /// Writes to_text() atomically (see write_file_atomic).
    [[nodiscard]] IoResult save(const std::string& path) const;
    /// Sections in insertion order, keys in insertion order, a blank line between sections.
    [[nodiscard]] std::string to_text() const;

    [[nodiscard]] bool has_section(std::string_view section) const;
    [[nodiscard]] bool has_section_key(std::string_view section, std::string_view key) const;
    [[nodiscard]] Variant get_value(std::string_view section, std::string_view key,
                                    const Variant& fallback = {}) const;
    /// Sets the value; a new section or key goes to the end, an existing one keeps its place.
    void set_value(std::string_view section, std::string_view key, Variant value);
    void erase_section_key(std::string_view section, std::string_view key);
    void erase_section(std::string_view section);
    [[nodiscard]] std::vector<std::string> get_sections() const;
    [[nodiscard]] std::vector<std::string> get_section_keys(std::string_view section) const;
    void clear();

private:
    struct Section
    {
        std::string name;
        std::vector<std::pair<std::string, Variant>> entries;
        std::unordered_map<std::string, size_t> index;  ///< key -> entry position
    };

    [[nodiscard]] const Section* _find_section(std::string_view name) const;
    Section& _section_for_write(std::string_view name);

    std::vector<Section> _sections;
    std::unordered_map<std::string, size_t> _section_index;  ///< name -> position in _sections
};

}  // namespace engine
