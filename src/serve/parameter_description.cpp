#include "serve/parameter_description.hpp"

#include <charconv>
#include <cstdio>

#include "output/image_settings.hpp"

namespace tarvolk {

namespace {

ParameterInfo modelLength(const char* name, const char* defaultText, const char* help,
                          SliderHint slider) {
  return {name, "Model", "LENGTH", ValueKind::real, defaultText, "", "", help, {}, slider, true};
}

ParameterInfo derived(ParameterInfo p, const char* derivation, const char* source) {
  p.derivation = derivation;
  p.source = source;
  return p;
}

ParameterDescription buildDescription() {
  ParameterDescription d;
  auto& p = d.parameters;
  p.push_back(modelLength("body-length", "10", "length of the chip body along x; above 0",
                          {1, 40, 0.1}));
  p.push_back(modelLength("row-spacing", "3", "depth between the two pin rows; above 0",
                          {0.5, 10, 0.1}));
  p.push_back(derived(modelLength("body-width", "2.7",
                                  "depth of the body, centred between the rows; above 0",
                                  {0.1, 10, 0.1}),
                      "row spacing - 0.3", "row-spacing"));
  p.push_back(modelLength("body-thickness", "1",
                          "thickness of the body across its spine; above 0", {0.1, 5, 0.05}));
  p.push_back(modelLength("pin-tip-length", "1",
                          "length of a leg's narrow part from the shoulder to its taper; above 0",
                          {0.1, 5, 0.05}));
  p.push_back(derived(modelLength("pin-point-length", "1.2",
                                  "distance from a leg's shoulder to its point; above 0",
                                  {0.1, 5, 0.05}),
                      "pin tip length + 0.2", "pin-tip-length"));
  p.push_back(modelLength("pin-width", "0.6",
                          "width of a pin along the body; the pins of a row must leave gaps "
                          "between them; above 0",
                          {0.05, 2, 0.01}));
  p.push_back(modelLength("pin-standoff", "0.2", "how far the legs stand outside the rows; above 0",
                          {0.01, 2, 0.01}));
  p.push_back(modelLength("pin-shoulder-height", "0.5",
                          "drop from a pin's root to the shoulder where the leg narrows; above 0",
                          {0.05, 3, 0.05}));
  p.push_back(modelLength("pin-tip-width", "0.25", "width of a leg's narrow part; above 0",
                          {0.01, 1, 0.01}));
  p.push_back(modelLength("wave-amplitude", "0",
                          "full height of the wave that bends the body (0: straight); either "
                          "sign; amplitude x pi / wave length at most sqrt(8)",
                          {-5, 5, 0.05}));
  p.push_back(derived(modelLength("wave-length", "12", "length of that wave along x; above 0",
                                  {1, 60, 0.1}),
                      "1.2 x body length", "body-length"));
  const auto angle = [](const char* name, const char* defaultText, const char* help) {
    return ParameterInfo{name, "Model", "DEGREES", ValueKind::real, defaultText, "", "", help,
                         {}, SliderHint{-180, 180, 1}, true};
  };
  p.push_back(angle("phase-offset", "80", "phase of the wave in the first frame; any finite angle"));
  p.push_back(angle("yaw", "90", "view rotation about the vertical axis; any finite angle"));
  p.push_back(angle("pitch", "0", "view rotation about the body's length; any finite angle"));
  p.push_back(derived(modelLength("picture-size", "12.5",
                                  "side of the square picture and its border; above 0",
                                  {1, 50, 0.1}),
                      "1.25 x body length", "body-length"));
  for (const char* axis : {"x", "y", "z"}) {
    ParameterInfo offset = modelLength("", "6.25", "", {-25, 25, 0.05});
    offset.name = std::string("view-offset-") + axis;
    offset.help = std::string("shift of the picture ") +
                  (axis[0] == 'x' ? "to the right" : axis[0] == 'y' ? "in depth" : "upward") +
                  "; any finite value";
    p.push_back(derived(offset, "0.5 x picture size", "picture-size"));
  }
  p.push_back({"spine-density", "Model", "N", ValueKind::integer, "2", "", "",
               "spine points per gap between the built-in 16 pins, less 2: the spine has "
               "(16 x 0.5 + 1) x (N + 2) points; drawable: the even numbers 0 to 24",
               {}, {0, 24, 2}, true});
  p.push_back({"pictures", "Run", "N", ValueKind::integer, "10", "", "",
               "number of pictures (frames)", {}, {1, 100, 1}, true});
  p.push_back({"pins", "Run", "N", ValueKind::integer, "16", "", "",
               "number of pins of both rows together; even, and as many as fit along the body",
               {}, {0, 40, 2}, true});
  p.push_back({"format", "Run", "FORMAT", ValueKind::choice, "dat", "", "",
               "what to write: dat (plot-data files), gif (one looping GIF), png (one picture "
               "per frame) or svg (one animated SVG)",
               {"dat", "gif", "png", "svg"}, {}, true});
  p.push_back({"size", "Run", "PIXELS", ValueKind::integer, "480", "", "",
               "width and height of the pictures (gif, png, svg); from 32 to 4096", {},
               {kMinImageSize, 1024, 8}, true});
  p.push_back({"line-width", "Run", "PIXELS", ValueKind::real, "1", "", "",
               "width of the picture's lines in pixels (gif, png, svg); from 0.1 to 16", {},
               {kMinLineWidth, 8, 0.1}, true});
  p.push_back({"delay", "Run", "HUNDREDTHS", ValueKind::integer, "10", "", "",
               "time each frame of the animation is shown (gif, svg); from 1 to 65535", {},
               {1, 100, 1}, true});
  p.push_back({"preset", "Run", "NAME", ValueKind::choice, "", "", "",
               "start from a named look; the options override it", {"walking"}, {}, true});
  p.push_back({"output", "Run", "FILE", ValueKind::text, "", "", "",
               "the file of the gif or svg animation instead of tarvolk.gif or tarvolk.svg",
               {}, {}, false});
  p.push_back({"directory", "Run", "DIR", ValueKind::text, "", "", "",
               "change to the existing folder DIR before writing anything", {}, {}, false});
  p.push_back({"jobs", "Run", "N", ValueKind::integer, "", "", "",
               "threads that compute the frames, 1 or more; every N writes the same files", {},
               {1, 64, 1}, false});
  d.presets.push_back({"walking",
                       "a bending body seen from above at an angle, so that the chip walks",
                       {{"wave-amplitude", "1"}, {"yaw", "30"}, {"pitch", "25"}}});
  return d;
}

const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::real: return "real";
    case ValueKind::integer: return "integer";
    case ValueKind::choice: return "choice";
    case ValueKind::text: return "text";
  }
  return "text";
}

std::string jsonNumber(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

struct Format {
  const char* name;
  const char* type;
  bool animation;
};
constexpr Format kFormats[] = {
    {"svg", "image/svg+xml", true},
    {"gif", "image/gif", true},
    {"png", "image/png", false},
    {"dat", "text/plain", false},
};

void appendParameter(std::string& json, const ParameterInfo& p) {
  json += "{\"name\":" + jsonString(p.name) + ",\"unit\":" + jsonString(p.unit) +
          ",\"kind\":" + jsonString(kindName(p.kind)) + ",\"default\":" +
          jsonString(p.defaultText) + ",\"derivation\":" + jsonString(p.derivation) +
          ",\"source\":" + jsonString(p.source) + ",\"help\":" + jsonString(p.help) +
          ",\"drawn\":" + (p.drawn ? "true" : "false");
  if (p.kind == ValueKind::choice) {
    json += ",\"choices\":[";
    for (std::size_t i = 0; i < p.choices.size(); ++i) {
      json += (i > 0 ? "," : "") + jsonString(p.choices[i]);
    }
    json += "]";
  } else if (p.kind != ValueKind::text) {
    json += ",\"slider\":{\"min\":" + jsonNumber(p.slider.min) + ",\"max\":" +
            jsonNumber(p.slider.max) + ",\"step\":" + jsonNumber(p.slider.step) + "}";
  }
  json += "}";
}

}  // namespace

const ParameterDescription& previewParameters() {
  static const ParameterDescription description = buildDescription();
  return description;
}

const ParameterInfo* findParameter(const ParameterDescription& d, std::string_view name) {
  for (const ParameterInfo& p : d.parameters) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describeAsJson(const ParameterDescription& d, const ServeLimits& limits) {
  std::string json = "{\"program\":\"tarvolk\",\"version\":" + jsonString(TARVOLK_VERSION) +
                     ",\"limits\":{\"frames\":" + std::to_string(limits.maxFrames) +
                     ",\"size\":" + std::to_string(limits.maxImageSize) + "},\"groups\":[";
  std::vector<std::string> groups;
  for (const ParameterInfo& p : d.parameters) {
    bool known = false;
    for (const std::string& g : groups) known = known || g == p.group;
    if (!known) groups.push_back(p.group);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    json += (g > 0 ? "," : "") + std::string("{\"name\":") + jsonString(groups[g]) +
            ",\"parameters\":[";
    bool first = true;
    for (const ParameterInfo& p : d.parameters) {
      if (p.group != groups[g]) continue;
      if (!first) json += ",";
      first = false;
      appendParameter(json, p);
    }
    json += "]}";
  }
  json += "],\"presets\":[";
  for (std::size_t i = 0; i < d.presets.size(); ++i) {
    const PresetInfo& preset = d.presets[i];
    json += (i > 0 ? "," : "") + std::string("{\"name\":") + jsonString(preset.name) +
            ",\"help\":" + jsonString(preset.help) + ",\"values\":{";
    for (std::size_t v = 0; v < preset.values.size(); ++v) {
      json += (v > 0 ? "," : "") + jsonString(preset.values[v].first) + ":" +
              jsonString(preset.values[v].second);
    }
    json += "}}";
  }
  json += "],\"formats\":[";
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    json += (i > 0 ? "," : "") + std::string("{\"name\":") + jsonString(kFormats[i].name) +
            ",\"type\":" + jsonString(kFormats[i].type) +
            ",\"animation\":" + (kFormats[i].animation ? "true" : "false") + "}";
  }
  return json + "]}";
}

}  // namespace tarvolk
