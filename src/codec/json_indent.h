// Indented layout of compact JSON text, for files that people read.
#pragma once

#include <string>
#include <string_view>

namespace lumora::json {

// Lays out compact JSON text (as the encoder writes it) with two spaces of
// indentation per level and one space after each colon; empty objects and
// arrays stay "{}" and "[]". The result ends with the last closing bracket,
// without a line feed.
std::string indent(std::string_view compact);

}  // namespace lumora::json
