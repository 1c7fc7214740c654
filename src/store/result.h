// The answer of every game operation: text keys to text values.
#pragma once

#include <map>
#include <string>

namespace lumora {

using Result = std::map<std::string, std::string>;

}  // namespace lumora
