#pragma once
// The page's files (its HTML, script, style and the plotting library), built into the program
// at build time so that `serve` needs nothing beside it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace ravurevare::tool::serve {

struct EmbeddedFile {
    std::string_view name;
    std::string_view contentType;
    const unsigned char* data;
    std::size_t size;
};

std::span<const EmbeddedFile> embeddedFiles();

// The file of exactly this name, if it is one of them.
std::optional<EmbeddedFile> findEmbeddedFile(std::string_view name);

}  // namespace ravurevare::tool::serve
