// The JSON the server writes, through nlohmann's JSON library (Debian nlohmann-json3-dev):
// objects keep their keys in the order they were set, and a document is written on one
// line without spaces. Only the serve layer's sources include this header.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tarvolk {

using Json = nlohmann::ordered_json;

// The document's text. Every control character, quote and backslash in a string is
// escaped; bytes that are not UTF-8 (which no answer should carry) become U+FFFD instead of
// failing the answer.
inline std::string jsonText(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarvolk
