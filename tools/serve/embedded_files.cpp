/*
 * Searches the built-in files in order for an exact name and returns the first match, or nullopt.
 */
#include "embedded_files.h"

namespace ravurevare::tool::serve {

std::optional<EmbeddedFile> findEmbeddedFile(std::string_view name) {
    for (const EmbeddedFile& file : embeddedFiles())
        if (file.name == name) return file;
    return std::nullopt;
}

}  // namespace ravurevare::tool::serve
